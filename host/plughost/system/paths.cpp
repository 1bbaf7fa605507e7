/*
 * Converts paths to and from std::string holding UTF-8, going through char8_t strings so that the
 * bytes do not depend on the system's narrow encoding.
 */
#include "paths.h"

namespace plughost {

std::string pathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string genericPathText(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path pathFromText(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace plughost
