// Long paths on Windows. Without the "\\?\" prefix the system refuses paths of
// MAX_PATH (260) units and more, and folders from 248 (room for an 8.3 name
// must be left), so the prefix goes on from that shorter limit.
#include <cwchar>
#include <string>

#include "paths.h"

namespace plughost {

namespace fs = std::filesystem;

namespace {

constexpr size_t kLongestPlainPath = 247;

}  // namespace

fs::path osPath(const fs::path& path) {
  const std::wstring& given = path.native();
  if (given.size() <= kLongestPlainPath && !path.is_relative()) return path;
  if (given.starts_with(L"\\\\?\\")) return path;
  std::error_code ec;
  // absolute() resolves a relative path against the current folder and turns
  // '/' into '\'; "." and ".." must go, the prefixed form takes them literally.
  fs::path full = fs::absolute(path, ec);
  if (ec) return path;
  full = full.lexically_normal();
  const std::wstring& text = full.native();
  if (text.size() <= kLongestPlainPath) return full;
  if (text.starts_with(L"\\\\")) return fs::path(L"\\\\?\\UNC\\" + text.substr(2));  // \\server\share
  return fs::path(L"\\\\?\\" + text);
}

std::FILE* openFile(const fs::path& path, const char* mode) {
  const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(osPath(path).c_str(), wideMode.c_str());
}

}  // namespace plughost
