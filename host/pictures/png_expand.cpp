/*
 * Works out how a PNG image is cut into rows, and converts unfiltered rows to palette indices or
 * 8-bit RGBA. The size sums and the decoder's row loop both rest on passesOf, so the size
 * predicted before inflating agrees with the bytes later read. RowExpander keeps no state between
 * rows: expand tries the plain copies first, then falls back to reading sample by sample and
 * scaling with to8.
 */
#include "png_expand.h"

#include <cstring>

namespace plughost::pictures {

std::array<PngPass, 7> passesOf(const PngHeader& header) {
  std::array<PngPass, 7> passes{};
  if (!header.interlaced) {
    passes[0] = {0, 0, 1, 1, header.width, header.height};
    return passes;
  }
  // Adam7: the origin and spacing of each pass in the 8 x 8 tile.
  static constexpr uint32_t kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  // Rounds up, so a last partial tile still counts: from column 2 in steps of 4, width 7 gives (7
  // - 2 + 3) / 4 = 2 pixels, width 5 gives 1. The test against start keeps the unsigned
  // subtraction from wrapping.
  auto count = [](uint32_t size, uint32_t start, uint32_t step) {
    return size > start ? static_cast<uint32_t>((uint64_t{size} - start + step - 1) / step) : 0u;
  };
  for (size_t p = 0; p < 7; ++p) {
    const auto& [xStart, yStart, xStep, yStep] = kAdam7[p];
    passes[p] = {xStart, yStart, xStep, yStep, count(header.width, xStart, xStep), count(header.height, yStart, yStep)};
  }
  return passes;
}

// Rows end on whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
uint64_t rowBytes(const PngHeader& header, uint32_t width) {
  const uint64_t bits = uint64_t{width} * static_cast<uint64_t>(samplesPerPixel(header.colourType)) * header.bitDepth;
  return (bits + 7) / 8;
}

// Truecolour at 16 bits gives 48 / 8 = 6.
size_t filterStep(const PngHeader& header) {
  const size_t bits = static_cast<size_t>(samplesPerPixel(header.colourType)) * header.bitDepth;
  return bits < 8 ? 1 : bits / 8;
}

// A pass of zero width must be left out, or its height would add filter bytes that the data does
// not hold.
uint64_t inflatedBytes(const PngHeader& header) {
  uint64_t total = 0;
  for (const PngPass& pass : passesOf(header))
    if (pass.width > 0) total += uint64_t{pass.height} * (1 + rowBytes(header, pass.width));
  return total;
}

// The index counts samples, not pixels, so callers multiply by the samples per pixel first.
uint16_t RowExpander::sample(const uint8_t* row, size_t index) const {
  switch (header_.bitDepth) {
    case 8: return row[index];
    case 16: return static_cast<uint16_t>(row[2 * index] << 8 | row[2 * index + 1]);
    default: {
      // Samples under a byte are packed from the high bits down.
      const size_t bit = index * header_.bitDepth;
      // At depth 2, sample 5 starts at bit 10: byte 1, shift 8 - 2 - 2 = 4.
      const int shift = 8 - header_.bitDepth - static_cast<int>(bit % 8);
      return static_cast<uint16_t>((row[bit / 8] >> shift) & ((1 << header_.bitDepth) - 1));
    }
  }
}

uint8_t RowExpander::to8(uint16_t value) const {
  switch (header_.bitDepth) {
    case 16: return static_cast<uint8_t>((value + 128u) / 257u);  // the nearest 8-bit value (257 is odd: no ties)
    case 8: return static_cast<uint8_t>(value);
    // The division is exact for depths 1, 2 and 4 (factors 255, 85 and 17), so the largest sample
    // becomes 255; a 4-bit 9 becomes 153.
    default: return static_cast<uint8_t>(value * (255 / ((1 << header_.bitDepth) - 1)));
  }
}

// The forms that need no unpacking nor scaling, as plain copies: most files
// an editor saves are 8-bit RGBA, RGB or paletted.
bool RowExpander::expandEightBit(const uint8_t* row, uint32_t count, uint8_t* out, size_t step) const {
  // A false return writes nothing, and leaves the row to the general loop in expand.
  const size_t stride = step * outBytesPerPixel();
  if (header_.colourType == 6 && step == 1) {
    std::memcpy(out, row, size_t{count} * 4);
  } else if (header_.colourType == 6) {
    for (size_t i = 0; i < count; ++i, out += stride) std::memcpy(out, row + 4 * i, 4);
  } else if (header_.colourType == 2 && !key_.present) {
    for (size_t i = 0; i < count; ++i, out += stride) {
      std::memcpy(out, row + 3 * i, 3);
      out[3] = 255;
    }
  } else {
    return false;
  }
  return true;
}

bool RowExpander::expand(const uint8_t* row, uint32_t count, uint8_t* out, size_t step) const {
  if (header_.bitDepth == 8 && expandEightBit(row, count, out, step)) return true;
  const size_t stride = step * outBytesPerPixel();
  const bool keyed = key_.present;
  for (size_t i = 0; i < count; ++i, out += stride) {
    switch (header_.colourType) {
      case 3: {
        const uint16_t index = sample(row, i);
        // Pixels before the bad index are already written, so the caller must discard the output.
        if (index >= paletteEntries_) return false;
        out[0] = static_cast<uint8_t>(index);
        break;
      }
      case 0: {
        const uint16_t grey = sample(row, i);
        out[0] = out[1] = out[2] = to8(grey);
        // The key is compared at the stored depth, before scaling: 16-bit 257 and 258 both become
        // 1, yet only the one equal to the key turns transparent.
        out[3] = keyed && grey == key_.grey ? 0 : 255;
        break;
      }
      case 4:
        out[0] = out[1] = out[2] = to8(sample(row, 2 * i));
        out[3] = to8(sample(row, 2 * i + 1));
        break;
      case 2: {
        const uint16_t r = sample(row, 3 * i), g = sample(row, 3 * i + 1), b = sample(row, 3 * i + 2);
        out[0] = to8(r);
        out[1] = to8(g);
        out[2] = to8(b);
        out[3] = keyed && r == key_.red && g == key_.green && b == key_.blue ? 0 : 255;
        break;
      }
      default:
        for (size_t c = 0; c < 4; ++c) out[c] = to8(sample(row, 4 * i + c));
        break;
    }
  }
  return true;
}

}  // namespace plughost::pictures
