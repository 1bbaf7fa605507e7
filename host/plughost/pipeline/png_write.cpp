/*
 * Encodes the image wholly in memory before the first byte goes to the file, so an image the
 * encoder refuses leaves the file untouched.
 */
#include "png_write.h"

#include <vector>

#include "output_stage.h"
#include "png_encode.h"

namespace plughost {

bool writePng(std::FILE* file, const PixelView& image, int level, const pictures::Transparency& transparency,
              std::string& error) {
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!pictures::encodePng(image, {level, transparency}, bytes, reason)) {
    error = "PNG: " + reason;
    return false;
  }
  return writeAll(file, bytes, error);
}

}  // namespace plughost
