// Writes Glimmerfold texture sheets and .dmm images.
//
// A sheet is built unpacked first (writeAtlasSheet, writeSpanSheet) and then
// packed (packSheet): a signed 32-bit declared length followed by a zlib
// stream of the sheet. The layouts of the unpacked sheets and of .dmm files
// (writeDmm) are written down once, beside the reader, in
// plugins/tilesheet/sheet_format.h.
//
// Every field a test may want to break has an override; without overrides
// the writers produce valid files of any size.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "byte_writer.h"

namespace plughost::writers {

// 16-bit words as little-endian bytes.
Bytes wordBytes(const std::vector<uint16_t>& words);

// The pixel words nearest to an 8-bit colour: 5-6-5 (red, green, blue) and
// 4-4-4-4 (alpha, red, green, blue from the top bits down). The readers put
// each field in the high bits of its byte and leave the low bits zero, so the
// values a field can stand for are its steps of 8, 4 or 16, not a scale to 255.
uint16_t nearest565(uint8_t red, uint8_t green, uint8_t blue);
uint16_t nearest4444(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);

// ---- kind 0: rectangles of a 4-4-4-4 sheet image

struct AtlasRecord {
  int16_t left = 0;
  int16_t top = 0;
  int16_t width = 0;
  int16_t height = 0;
};

struct AtlasSheet {
  uint8_t version = 6;
  std::vector<AtlasRecord> frames;
  std::optional<int32_t> frameCount;  // a count that differs from frames.size()
  int16_t sheetWidth = 0;             // pixels; its high byte is the number of tile columns TW
  int16_t sheetHeight = 0;            // pixels; its high byte is the number of tile rows TH
  // The pixel area as stored, TW x TH x 65536 words (see tileOrder); written
  // as it stands, so a shorter or longer area is possible.
  std::vector<uint16_t> tiles;
};

// Tile columns and rows a sheet's dimensions give: the high bytes.
inline uint32_t tileColumnsOf(int16_t sheetWidth) { return (static_cast<uint16_t>(sheetWidth) >> 8) & 0xFF; }
inline uint32_t tileRowsOf(int16_t sheetHeight) { return (static_cast<uint16_t>(sheetHeight) >> 8) & 0xFF; }

// A plain image of tileColumns x 256 by tileRows x 256 words, rows top first,
// rearranged into the stored tile order.
std::vector<uint16_t> tileOrder(const std::vector<uint16_t>& image, uint32_t tileColumns, uint32_t tileRows);

Bytes writeAtlasSheet(const AtlasSheet& sheet);

// ---- kinds 1 and 2: span-coded frames

struct SheetSpan {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t count = 0;
};

struct SpanFrame {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<SheetSpan> spans;
  // The frame's pixel data in span order: 2 bytes a pixel (wordBytes) in
  // kind 1, 1 byte in kind 2. The frames' data are laid out one after the
  // other, and each record's pixel offset points at its own.
  Bytes pixels;
  std::optional<uint32_t> spanCount;    // a count that differs from spans.size()
  std::optional<uint32_t> pixelOffset;  // an offset that differs from where pixels went
  std::array<uint8_t, 14> lead{};       // the record's first 14 bytes, which the reader skips
};

struct SpanSheet {
  uint8_t version = 6;
  uint8_t kind = 1;  // 1: 5-6-5 words, 2: palette indices
  std::vector<SpanFrame> frames;
  std::optional<int32_t> frameCount;    // a count that differs from frames.size()
  std::array<uint16_t, 256> palette{};  // kind 2 only: 5-6-5 words
  Bytes trailing;                       // written after every frame's pixel data
};

// One span-frame record: the lead bytes, width, height, span count, the pixel
// offset given, then the spans.
Bytes spanFrameRecord(const SpanFrame& frame, uint32_t pixelOffset);

Bytes writeSpanSheet(const SpanSheet& sheet);

// A frame covered by one span a row: pixels holds width x height pixels in
// the kind's form, top row first.
SpanFrame rowSpanFrame(int32_t width, int32_t height, Bytes pixels);

// ---- packing

// The declared length (the sheet's length unless given) and the zlib stream
// of sheet at the given level (0 stores, 9 packs hardest).
Bytes packSheet(const Bytes& sheet, std::optional<int32_t> declaredLength = {}, int level = 6);

// ---- .dmm images

struct DmmSpan {
  int32_t x = 0;
  int32_t y = 0;
  std::optional<int32_t> count;  // the pixels' number unless given
  std::vector<uint16_t> pixels;  // 5-6-5 words
};

struct DmmImage {
  uint8_t prefixCount = 0;
  std::optional<Bytes> prefix;  // the prefix entries; 74 x prefixCount filler bytes unless given
  uint8_t lead0 = 0;            // at least one of the two lead bytes is 0 in a valid body
  uint8_t lead1 = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::optional<int32_t> spanCount;  // spans.size() unless given
  std::vector<DmmSpan> spans;
  uint32_t unread = 0;  // the 4 head bytes the reader skips
};

// The spans of a .dmm body, each followed by its pixels.
Bytes dmmSpans(const std::vector<DmmSpan>& spans);

Bytes writeDmm(const DmmImage& image);

// A .dmm image covered by one span a row: words holds width x height 5-6-5
// pixels, top row first.
DmmImage rowSpanDmm(int32_t width, int32_t height, const std::vector<uint16_t>& words);

}  // namespace plughost::writers
