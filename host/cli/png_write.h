// PNG files from the images the plugins deliver, written with libpng.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "pixel_view.h"

namespace plughost {

// Writes the image to file as a paletted (Indexed), RGB or RGBA PNG with the
// zlib level given (0 to 9). False, with a reason in error, on failure.
bool writePng(std::FILE* file, const PixelView& image, int level, std::string& error);

}  // namespace plughost
