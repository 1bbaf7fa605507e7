// PNG files from the images the plugins deliver, written with the pictures
// library's encoder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "picture.h"
#include "pixel_view.h"

namespace plughost {

// Writes the image to file as a paletted (Indexed), RGB or RGBA PNG with the
// zlib level given (0 to 9) and the transparency asked for (palette entry 0,
// a key colour): a Fill for OutputStage::write. False, with a reason in
// error, on failure.
bool writePng(std::FILE* file, const PixelView& image, int level, const pictures::Transparency& transparency,
              std::string& error);

}  // namespace plughost
