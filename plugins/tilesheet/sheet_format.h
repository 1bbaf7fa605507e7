// Glimmerfold texture sheets and .dmm images. Every multi-byte value is
// little-endian and unaligned.
//
// A packed sheet (.dtx, .dtx.zip) is a signed 32-bit declared length followed
// by a zlib stream of the sheet. Unpacked layouts:
//
//   header       version (5 or 6), kind (0, 1, 2), int32 frame count n
//   kind 0       n x 40-byte atlas records (int16 left at +4, top at +8,
//                width at +12, height at +16; the rest unread), then 8 bytes
//                of sheet dimensions (int16 width at +0, int16 height at +4),
//                then the pixel area: TW x TH tiles of 256 x 256 4-4-4-4
//                words in stored order (tile rows top first, tiles left to
//                right, each tile's rows top first). TW and TH are the high
//                bytes of the sheet width and height.
//   kinds 1, 2   [kind 2: 256 palette words, 5-6-5] the span-frame records one
//                after the other (14 unread bytes, int32 width, int32 height,
//                uint32 span count, uint32 pixel offset, then 12-byte spans
//                x, y, count), 4 unread bytes, then the pixel data (16-bit
//                5-6-5 words in kind 1, 8-bit indices in kind 2).
//
// A .dmm file is a signed prefix count, that many 74-byte prefix entries, then
// the body: two lead bytes, int32 width, height and span count, 4 unread
// bytes, and the spans, each a 12-byte span (x, y, count, all signed here)
// followed by its count 5-6-5 pixels.
//
// The records are read only through the functions below, each of which
// checks that the record lies in the bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "byte_view.h"
#include "orva_plugin.h"
#include "owners.h"

enum class SheetKind : int32_t {
  Atlas4444 = 0,
  Span565 = 1,
  SpanIndexed = 2,
  InlineSpan565 = 3,  // a .dmm body; never stored in a sheet header
};

inline constexpr uint32_t kSheetHeaderBytes = 6;
inline constexpr uint32_t kPackedMinimum = 24;  // the declared length and a 20-byte stream
inline constexpr uint32_t kSheetPaletteBytes = 512;
inline constexpr uint32_t kAtlasRecordBytes = 40;
inline constexpr uint32_t kAtlasDimensionBytes = 8;
inline constexpr uint32_t kTileSide = 256;
inline constexpr uint32_t kTileRowBytes = kTileSide * 2;
inline constexpr uint32_t kTileBytes = kTileSide * kTileRowBytes;  // 131072
inline constexpr uint32_t kSpanFrameHead = 30;
inline constexpr uint32_t kSpanBytes = 12;
inline constexpr uint32_t kPixelGapBytes = 4;  // between the last span record and the pixel data
inline constexpr uint32_t kDmmPrefixEntryBytes = 74;
inline constexpr uint32_t kDmmBodyHead = 18;

// ---- the records

struct SheetHeader {
  uint8_t version;
  uint8_t kind;  // a SheetKind when it is at most 2
  int32_t frameCount;

  bool accepted() const { return (version == 5 || version == 6) && kind <= 2; }
};
inline std::optional<SheetHeader> readSheetHeader(ByteView sheet) {
  if (!sheet.has(0, kSheetHeaderBytes)) return std::nullopt;
  return SheetHeader{*sheet.u8(0), *sheet.u8(1), *sheet.i32(2)};
}

// Kind 0: where the sheet dimensions lie, after the header and n records.
inline uint64_t atlasDimensionsOffset(int32_t frameCount) {
  return kSheetHeaderBytes + uint64_t{kAtlasRecordBytes} * static_cast<uint32_t>(frameCount);
}

// The fewest bytes a sheet with an accepted header and n >= 0 frames holds
// when Open takes it: kind 0 its records and dimensions, kinds 1 and 2 (after
// the kind-2 palette) the 30-byte heads of n span-frame records.
inline uint64_t leastSheetBytes(const SheetHeader& header) {
  const uint64_t n = static_cast<uint32_t>(header.frameCount);
  switch (static_cast<SheetKind>(header.kind)) {
    case SheetKind::Atlas4444: return atlasDimensionsOffset(header.frameCount) + kAtlasDimensionBytes;
    case SheetKind::Span565: return kSheetHeaderBytes + kSpanFrameHead * n;
    case SheetKind::SpanIndexed: return kSheetHeaderBytes + kSheetPaletteBytes + kSpanFrameHead * n;
    case SheetKind::InlineSpan565: break;
  }
  return 0;
}

// Kind 0: the 8 bytes of sheet dimensions. Only the sheet width (the row
// length of the plain image) and the two high bytes are read.
struct AtlasDimensions {
  int16_t sheetWidth;
  uint32_t tileColumns;  // TW: bits 8 to 15 of the sheet width
  uint32_t tileRows;     // TH: bits 8 to 15 of the sheet height

  uint64_t areaBytes() const { return uint64_t{tileColumns} * tileRows * kTileBytes; }
};
inline std::optional<AtlasDimensions> readAtlasDimensions(ByteView sheet, uint64_t at) {
  if (!sheet.has(at, kAtlasDimensionBytes)) return std::nullopt;
  return AtlasDimensions{*sheet.i16(at), *sheet.u8(at + 1), *sheet.u8(at + 5)};
}

// Kind 0: a 40-byte rectangle record, each field sign-extended.
struct AtlasRecord {
  int32_t left, top, width, height;
};
inline std::optional<AtlasRecord> readAtlasRecord(ByteView sheet, uint64_t at) {
  if (!sheet.has(at, kAtlasRecordBytes)) return std::nullopt;
  return AtlasRecord{*sheet.i16(at + 4), *sheet.i16(at + 8), *sheet.i16(at + 12), *sheet.i16(at + 16)};
}

// Kinds 1 and 2: the head of a span-frame record; its spans follow at +30.
struct SpanFrameRecord {
  int32_t width, height;
  uint32_t spanCount, pixelOffset;

  uint64_t recordBytes() const { return kSpanFrameHead + uint64_t{kSpanBytes} * spanCount; }
};
inline std::optional<SpanFrameRecord> readSpanFrame(ByteView sheet, uint64_t at) {
  if (!sheet.has(at, kSpanFrameHead)) return std::nullopt;
  return SpanFrameRecord{*sheet.i32(at + 14), *sheet.i32(at + 18), *sheet.u32(at + 22), *sheet.u32(at + 26)};
}

// A 12-byte span: the column and row of its first pixel and its pixel count.
// The count is unsigned in a sheet and signed in a .dmm body; both readings
// are kept.
struct SpanRecord {
  int32_t x, y;
  uint32_t count;

  int32_t signedCount() const { return static_cast<int32_t>(count); }
};
inline std::optional<SpanRecord> readSpan(ByteView bytes, uint64_t at) {
  if (!bytes.has(at, kSpanBytes)) return std::nullopt;
  return SpanRecord{*bytes.i32(at), *bytes.i32(at + 4), *bytes.u32(at + 8)};
}

// The 18-byte head of a .dmm body.
struct DmmHead {
  uint8_t lead0, lead1;  // at least one of them must be 0
  int32_t width, height, spanCount;
};
inline std::optional<DmmHead> readDmmHead(ByteView body) {
  if (!body.has(0, kDmmBodyHead)) return std::nullopt;
  return DmmHead{*body.u8(0), *body.u8(1), *body.i32(2), *body.i32(6), *body.i32(10)};
}

// How GetImage walks a .dmm body's spans: a span whose row or column lies
// above 65535 ends the walk (the frame is refused), and only a positive count
// has pixels.
inline bool dmmSpanRefused(const SpanRecord& span) { return span.x > 65535 || span.y > 65535; }
inline uint64_t dmmPixelBytes(const SpanRecord& span) { return span.signedCount() > 0 ? uint64_t{span.count} * 2 : 0; }

// ---- the handle

struct SheetHandle {
  // The record keeps the mode Open was given; nothing reads it afterwards.
  int32_t openMode = 0;
  // The unpacked sheet (kind-0 area already a plain image) or the .dmm body;
  // its size is the number of bytes the stream produced or the body's length.
  HeapBytes sheetData;
  SheetKind sheetKind = SheetKind::Atlas4444;
  int32_t frameCount = 0;
  uint32_t pixelBase = 0;  // kinds 1 and 2: where the pixel data begins (may lie past the end)
  std::optional<std::array<uint8_t, kPaletteBytes>> hostPalette;  // kind 2, in the host's entry form
  std::vector<uint32_t> frameOffsets;                             // kinds 0 to 2: each frame's record

  ByteView sheet() const { return sheetData.view(); }
};

// Which reader a path's ending selects (letter case ignored).
enum class SheetFile { Packed, Dmm };
std::optional<SheetFile> sheetFileOf(const WCHAR* path);

// Reads, unpacks and checks a packed sheet (FromFile when mode is 0, else
// from data) or a .dmm file (always from path). Ok with the handle in out;
// otherwise nothing is left behind.
ResultCode openPackedSheet(int32_t mode, const WCHAR* path, const uint8_t* data, int32_t size,
                           std::unique_ptr<SheetHandle>& out);
ResultCode openDmm(int32_t mode, const WCHAR* path, std::unique_ptr<SheetHandle>& out);

// Checks an unpacked sheet (its kind-0 tiles already placed) and completes the
// handle: the header, the kind-2 palette, the frame offsets. False when the
// sheet breaks a limit of its kind.
bool buildSheet(SheetHandle& sheet);

// GetImage for a valid handle.
ResultCode decodeFrame(const SheetHandle& sheet, ImageHeader* header, ImageBuffers* buffers, int32_t index);

// The 5-6-5 conversion: each field lands in the high bits of its byte, the
// low bits stay zero.
inline void convert565(uint16_t w, uint8_t* out) {
  out[0] = static_cast<uint8_t>((w >> 8) & 0xF8);
  out[1] = static_cast<uint8_t>((w >> 3) & 0xFC);
  out[2] = static_cast<uint8_t>((w << 3) & 0xF8);
}
