/*
 * Turns in-memory descriptions of sheets and .dmm images into their byte layouts. Pixel words come
 * from the nearest-colour helpers, and tileOrder or the row-span builders arrange them into frames
 * or images. The sheet writers then append header, records and pixels in file order, and packSheet
 * compresses that result as a separate last step. An override changes only the field written,
 * while the data behind it is still laid out by its real size.
 */
#include "sheet_writer.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace plughost::writers {

namespace {

void putHeader(Bytes& out, uint8_t version, uint8_t kind, int32_t frameCount) {
  putU8(out, version);
  putU8(out, kind);
  putI32(out, frameCount);
}

}  // namespace

Bytes wordBytes(const std::vector<uint16_t>& words) {
  Bytes out;
  out.reserve(words.size() * 2);
  for (uint16_t w : words) putU16(out, w);
  return out;
}

uint16_t nearest565(uint8_t red, uint8_t green, uint8_t blue) {
  // Adds half a step before dropping the low bits, so the value rounds instead of truncating; with
  // 5 bits, 100 becomes (100 + 4) >> 3 = 13, which reads back as 104. The cap is needed at the
  // top: 255 would give 32, which overflows into the neighbouring field.
  const auto field = [](uint8_t v, int bits) {
    return std::min((v + (1 << (7 - bits))) >> (8 - bits), (1 << bits) - 1);
  };
  return static_cast<uint16_t>(field(red, 5) << 11 | field(green, 6) << 5 | field(blue, 5));
}

uint16_t nearest4444(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  const auto field = [](uint8_t v) { return std::min((v + 8) >> 4, 15); };
  return static_cast<uint16_t>(field(alpha) << 12 | field(red) << 8 | field(green) << 4 | field(blue));
}

std::vector<uint16_t> tileOrder(const std::vector<uint16_t>& image, uint32_t tileColumns, uint32_t tileRows) {
  const size_t imageWidth = size_t{tileColumns} * 256;
  // The row iterators below are unchecked, so the image must hold exactly the tiles asked for.
  if (image.size() != imageWidth * tileRows * 256) throw std::invalid_argument("tileOrder: image size");
  std::vector<uint16_t> stored;
  stored.reserve(image.size());
  for (uint32_t ty = 0; ty < tileRows; ++ty)
    for (uint32_t tx = 0; tx < tileColumns; ++tx)
      for (uint32_t r = 0; r < 256; ++r) {
        // Row r of tile (tx, ty) starts at this word of the plain image. With two tile columns,
        // tile (1, 1) row 0 starts at 256 * 512 + 256 = 131328.
        const auto row = image.begin() + static_cast<std::ptrdiff_t>((size_t{ty} * 256 + r) * imageWidth + tx * 256);
        stored.insert(stored.end(), row, row + 256);
      }
  return stored;
}

Bytes writeAtlasSheet(const AtlasSheet& sheet) {
  Bytes out;
  // 14 is the 6-byte header plus 8 bytes of sheet dimensions; a record takes 4 + 4 * 4 + 20 = 40
  // bytes.
  out.reserve(14 + sheet.frames.size() * 40 + sheet.tiles.size() * 2);
  putHeader(out, sheet.version, 0, sheet.frameCount.value_or(static_cast<int32_t>(sheet.frames.size())));
  for (const AtlasRecord& r : sheet.frames) {
    putU32(out, 0);
    for (int16_t field : {r.left, r.top, r.width, r.height}) {
      putI16(out, field);
      putU16(out, 0);
    }
    out.resize(out.size() + 20, 0);  // +20 to +39
  }
  putI16(out, sheet.sheetWidth);
  putU16(out, 0);
  putI16(out, sheet.sheetHeight);
  putU16(out, 0);
  for (uint16_t w : sheet.tiles) putU16(out, w);
  return out;
}

Bytes spanFrameRecord(const SpanFrame& f, uint32_t pixelOffset) {
  Bytes out(f.lead.begin(), f.lead.end());
  putI32(out, f.width);
  putI32(out, f.height);
  putU32(out, f.spanCount.value_or(static_cast<uint32_t>(f.spans.size())));
  putU32(out, pixelOffset);
  for (const SheetSpan& s : f.spans) {
    putI32(out, s.x);
    putI32(out, s.y);
    putU32(out, s.count);
  }
  return out;
}

Bytes writeSpanSheet(const SpanSheet& sheet) {
  Bytes out;
  putHeader(out, sheet.version, sheet.kind, sheet.frameCount.value_or(static_cast<int32_t>(sheet.frames.size())));
  if (sheet.kind == 2)
    for (uint16_t w : sheet.palette) putU16(out, w);
  // Offsets count bytes from the start of the pixel area, not of the file. They advance by the
  // real data size even when a frame overrides its own, so frames of 6 and 4 bytes get 0 and 6.
  uint32_t pixelOffset = 0;
  for (const SpanFrame& f : sheet.frames) {
    putBytes(out, spanFrameRecord(f, f.pixelOffset.value_or(pixelOffset)));
    pixelOffset += static_cast<uint32_t>(f.pixels.size());
  }
  // These four bytes stand between the last record and the pixel area and are not counted in the
  // offsets.
  putU32(out, 0);
  for (const SpanFrame& f : sheet.frames) putBytes(out, f.pixels);
  putBytes(out, sheet.trailing);
  return out;
}

SpanFrame rowSpanFrame(int32_t width, int32_t height, Bytes pixels) {
  SpanFrame frame;
  frame.width = width;
  frame.height = height;
  for (int32_t y = 0; y < height; ++y) frame.spans.push_back({0, y, static_cast<uint32_t>(width)});
  frame.pixels = std::move(pixels);
  return frame;
}

Bytes packSheet(const Bytes& sheet, std::optional<int32_t> declaredLength, int level) {
  // compress2 takes length as the room available and replaces it with the bytes used, so the
  // buffer starts at the worst case and is trimmed afterwards. The first 4 bytes stay free for the
  // declared length.
  uLongf length = compressBound(static_cast<uLong>(sheet.size()));
  Bytes out(4 + length);
  if (compress2(out.data() + 4, &length, sheet.data(), static_cast<uLong>(sheet.size()), level) != Z_OK)
    throw std::runtime_error("packSheet: compress2 failed");
  out.resize(4 + length);
  setU32(out, 0, static_cast<uint32_t>(declaredLength.value_or(static_cast<int32_t>(sheet.size()))));
  return out;
}

Bytes dmmSpans(const std::vector<DmmSpan>& spans) {
  Bytes out;
  for (const DmmSpan& s : spans) {
    putI32(out, s.x);
    putI32(out, s.y);
    putI32(out, s.count.value_or(static_cast<int32_t>(s.pixels.size())));
    for (uint16_t w : s.pixels) putU16(out, w);
  }
  return out;
}

Bytes writeDmm(const DmmImage& image) {
  Bytes out;
  putU8(out, image.prefixCount);
  // A count of 2 gives 148 filler bytes; from 0x80 up there is no default filler, though a prefix
  // given explicitly is still written.
  const size_t fillerEntries = image.prefixCount < 0x80 ? image.prefixCount : 0;
  putBytes(out, image.prefix.value_or(Bytes(74 * fillerEntries, 0xA5)));
  putU8(out, image.lead0);
  putU8(out, image.lead1);
  putI32(out, image.width);
  putI32(out, image.height);
  putI32(out, image.spanCount.value_or(static_cast<int32_t>(image.spans.size())));
  putU32(out, image.unread);
  putBytes(out, dmmSpans(image.spans));
  return out;
}

DmmImage rowSpanDmm(int32_t width, int32_t height, const std::vector<uint16_t>& words) {
  if (words.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
    throw std::invalid_argument("rowSpanDmm: pixel count");
  DmmImage image;
  image.width = width;
  image.height = height;
  for (int32_t y = 0; y < height; ++y) {
    const auto row = words.begin() + static_cast<std::ptrdiff_t>(y) * width;
    // The empty count makes dmmSpans take it from the row's pixels.
    image.spans.push_back({0, y, {}, std::vector<uint16_t>(row, row + width)});
  }
  return image;
}

}  // namespace plughost::writers
