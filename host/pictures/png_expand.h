// The rows of a PNG image once unfiltered, turned into the decoder's pixels
// (palette indices, or RGBA at 8 bits), and the passes that cut an image
// into rows: one for a plain image, Adam7's seven for an interlaced one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "png_read_chunks.h"

namespace plughost::pictures {

// The pixels of pass at (xStart + i * xStep, yStart + j * yStep), for i below
// width and j below height. A pass of no pixels has no rows in the data.
struct PngPass {
  uint32_t xStart = 0, yStart = 0, xStep = 1, yStep = 1;
  uint32_t width = 0, height = 0;
};

// The passes in data order; a plain image has one, the others left empty.
std::array<PngPass, 7> passesOf(const PngHeader& header);

// Bytes of one stored row of width pixels, without its filter byte.
uint64_t rowBytes(const PngHeader& header, uint32_t width);
// Bytes between filter units: the pixel's bytes, 1 for pixels under a byte.
size_t filterStep(const PngHeader& header);
// Bytes the image data inflates to: every pass's rows with their filter bytes.
uint64_t inflatedBytes(const PngHeader& header);

class RowExpander {
 public:
  RowExpander(const PngHeader& header, const PngKey& key, size_t paletteEntries)
      : header_(header), key_(key), paletteEntries_(paletteEntries) {}

  // 1 (a palette index) or 4 (RGBA).
  size_t outBytesPerPixel() const { return header_.colourType == 3 ? 1 : 4; }

  // The count pixels of one unfiltered row into out, pixel i at
  // out + i * step * outBytesPerPixel(). False when an index is past the
  // palette's last entry.
  bool expand(const uint8_t* row, uint32_t count, uint8_t* out, size_t step) const;

 private:
  bool expandEightBit(const uint8_t* row, uint32_t count, uint8_t* out, size_t step) const;
  uint16_t sample(const uint8_t* row, size_t index) const;
  uint8_t to8(uint16_t sample) const;
  PngHeader header_;
  PngKey key_;
  size_t paletteEntries_;
};

}  // namespace plughost::pictures
