// PNG files from the images the plugins deliver, written with libpng.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "orva_plugin.h"

namespace plughost {

// One decoded image as a plugin delivered it: rows top first, unpadded;
// for Indexed, palette holds 256 entries of 4 bytes (byte 0 ignored, then
// red, green, blue).
struct PixelView {
  uint32_t width = 0;
  uint32_t height = 0;
  ColourType type = ColourType::Rgb;
  const uint8_t* pixels = nullptr;
  const uint8_t* palette = nullptr;
};

int bytesPerPixel(ColourType type);

// Writes the image to file as a paletted (Indexed), RGB or RGBA PNG with the
// zlib level given (0 to 9). False, with a reason in error, on failure.
bool writePng(std::FILE* file, const PixelView& image, int level, std::string& error);

}  // namespace plughost
