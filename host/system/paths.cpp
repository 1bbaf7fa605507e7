/*
 * Turns paths into UTF-8 text and back through the conversions of host_text.h, except that
 * genericPathText outside Windows copies the bytes of the generic form itself.
 */
#include "paths.h"

#include "host_text.h"

namespace plughost {

std::string pathText(const std::filesystem::path& path) { return pathToUtf8(path); }

std::string genericPathText(const std::filesystem::path& path) {
#ifdef _WIN32
  return pathToUtf8(std::filesystem::path(path.generic_wstring()));  // pathToUtf8 converts without throwing
#else
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
#endif
}

std::filesystem::path pathFromText(std::string_view text) { return pathFromUtf8(text); }

}  // namespace plughost
