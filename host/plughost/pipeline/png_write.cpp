#include "png_write.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "png_encode.h"

namespace plughost {

bool writeBytes(std::FILE* file, const std::vector<uint8_t>& bytes, std::string& error) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0 || std::ferror(file)) {
    error = std::string("write: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool writePng(std::FILE* file, const PixelView& image, int level, const pictures::Transparency& transparency,
              std::string& error) {
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!pictures::encodePng(image, {level, transparency}, bytes, reason)) {
    error = "PNG: " + reason;
    return false;
  }
  return writeBytes(file, bytes, error);
}

}  // namespace plughost
