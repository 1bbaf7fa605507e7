/*
 * Turns a Bitmap into the bytes of a bitmap file. writeBitmap takes the rows from rawRows or
 * encodeBitmapRows, settles where they go, then appends headers, colour table, gap and rows in
 * file order. Of the optional fields, rowsAt moves the rows themselves, while pixelDataOffset,
 * heightField and colourCount change only the number written.
 */
#include "bitmap_writer.h"

#include <stdexcept>

namespace plughost::writers {

uint32_t bitmapStride(int32_t width, uint16_t bitsPerPixel) {
  const uint64_t bits = static_cast<uint64_t>(width < 0 ? 0 : width) * bitsPerPixel;
  // Rounds up to whole 32-bit units: 3 pixels of 24 bits are 72 bits, so 3 units or 12 bytes.
  return static_cast<uint32_t>((bits + 31) / 32 * 4);
}

Bytes encodeBitmapRows(const Bitmap& b) {
  const uint32_t stride = bitmapStride(b.width, b.bitsPerPixel);
  const size_t pixelSize = b.bitsPerPixel / 8;
  const size_t rowBytes = static_cast<size_t>(b.width) * pixelSize;
  const size_t rows = b.height < 0 ? 0 : static_cast<size_t>(b.height);
  // The copy below relies on this: pixelSize is 1 or 3, and pixels holds exactly the bytes it
  // reads.
  if ((b.bitsPerPixel != 8 && b.bitsPerPixel != 24) || b.pixels.size() != rowBytes * rows)
    throw std::invalid_argument("bitmap pixels do not match width, height and depth");
  Bytes out(stride * rows, b.fillByte);
  for (size_t r = 0; r < rows; ++r) {
    // Bottom-up with 3 rows, input row 0 is stored as row 2.
    const size_t stored = b.topDown ? r : rows - 1 - r;
    const uint8_t* in = b.pixels.data() + r * rowBytes;
    uint8_t* row = out.data() + stored * stride;
    for (size_t x = 0; x < static_cast<size_t>(b.width); ++x) {
      if (pixelSize == 1) {
        row[x] = in[x];
      } else {
        row[3 * x] = in[3 * x + 2];
        row[3 * x + 1] = in[3 * x + 1];
        row[3 * x + 2] = in[3 * x];
      }
    }
  }
  return out;
}

Bytes writeBitmap(const Bitmap& b) {
  const Bytes rows = b.rawRows ? *b.rawRows : encodeBitmapRows(b);
  // 54 is both headers, 14 + 40 bytes; 256 colours put the end at 1078.
  const uint32_t tableEnd = 54 + 4 * static_cast<uint32_t>(b.colours.size());
  const uint32_t rowsAt = b.rowsAt.value_or(tableEnd);
  if (rowsAt < tableEnd) throw std::invalid_argument("bitmap rows would overlap the colour table");
  const uint32_t fileSize = rowsAt + static_cast<uint32_t>(rows.size());

  Bytes out;
  putU8(out, static_cast<uint8_t>(b.magic[0]));
  putU8(out, static_cast<uint8_t>(b.magic[1]));
  putU32(out, fileSize);
  putU32(out, 0);  // reserved
  putU32(out, b.pixelDataOffset.value_or(rowsAt));
  putU32(out, b.infoHeaderSize);
  putI32(out, b.width);
  putI32(out, b.heightField.value_or(b.topDown ? -b.height : b.height));
  putU16(out, 1);  // planes
  putU16(out, b.bitsPerPixel);
  putU32(out, b.compression);
  putU32(out, b.imageSize);
  putU32(out, 2835);  // 72 dots per inch, both ways
  putU32(out, 2835);
  putU32(out, b.colourCount.value_or(static_cast<uint32_t>(b.colours.size())));
  putU32(out, 0);  // colours important
  for (const Rgb& c : b.colours) {
    putU8(out, c[2]);
    putU8(out, c[1]);
    putU8(out, c[0]);
    putU8(out, 0);
  }
  // out holds exactly tableEnd bytes here, so this only ever adds the gap.
  out.resize(rowsAt, b.fillByte);
  putBytes(out, rows);
  return out;
}

}  // namespace plughost::writers
