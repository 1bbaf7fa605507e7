// The chunk layer of a PNG file being read: the signature, each chunk's
// length, type and CRC, and the critical chunks checked for their values and
// their order. The image data is not inflated here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "png_decode.h"

namespace plughost::pictures {

// A tRNS of a grey or truecolour image: the one sample value (compared at the
// file's depth, before any scaling) that is fully transparent.
struct PngKey {
  bool present = false;
  uint16_t grey = 0, red = 0, green = 0, blue = 0;
};

// What a file holds for the decoder: the header, the palette with tRNS's
// alphas applied, the key, and the IDAT chunks' data in file order (views
// into the file's bytes).
struct PngLayout {
  PngHeader header;
  std::vector<PngColour> palette;
  PngKey key;
  std::vector<std::span<const uint8_t>> imageData;
  uint64_t imageDataBytes = 0;
};

PngError readPngLayout(const uint8_t* data, size_t size, PngLayout& layout);

// Samples per pixel of a colour type PNG allows: 1, 3, 1, 2 or 4.
int samplesPerPixel(uint8_t colourType);

}  // namespace plughost::pictures
