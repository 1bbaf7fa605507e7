// Writes uncompressed Windows bitmaps: the 14-byte file header, the 40-byte
// information header, the colour table (blue, green, red, 0) and the rows,
// bottom row first (or top row first with a negative height), each padded to
// a multiple of 4 bytes. Every field can be given a value of its own, so that
// fixtures can break the format one field at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "byte_writer.h"

namespace plughost::writers {

using Rgb = std::array<uint8_t, 3>;  // red, green, blue

struct Bitmap {
  int32_t width = 0;
  int32_t height = 0;  // rows; the stored height field is -height when topDown
  bool topDown = false;
  uint16_t bitsPerPixel = 24;  // 8 and 24 are encoded; other depths take rawRows
  // Top row first, unpadded: one index a pixel (8 bits) or red, green, blue (24 bits).
  Bytes pixels;
  std::optional<Bytes> rawRows;  // the stored rows as they stand instead of encoding pixels
  std::vector<Rgb> colours;      // the colour table, written after the information header
  uint8_t fillByte = 0;          // value of the row fill bytes and of any gap before the rows

  // Fields, when they differ from what the content says.
  std::optional<uint32_t> colourCount;      // colours used (default: colours.size())
  std::optional<uint32_t> rowsAt;           // where the rows go (default: right after the colour table)
  std::optional<uint32_t> pixelDataOffset;  // the offset field (default: where the rows go)
  std::optional<int32_t> heightField;       // the height field as it stands
  uint32_t infoHeaderSize = 40;
  uint32_t compression = 0;
  uint32_t imageSize = 0;
  char magic[2] = {'B', 'M'};
};

// Bytes from one stored row to the next: the row's bytes rounded up to 4.
uint32_t bitmapStride(int32_t width, uint16_t bitsPerPixel);

// The stored rows of bitmap.pixels: bottom row first (top first when
// topDown), blue-green-red for 24 bits, each row padded with fillByte.
Bytes encodeBitmapRows(const Bitmap& bitmap);

Bytes writeBitmap(const Bitmap& bitmap);

}  // namespace plughost::writers
