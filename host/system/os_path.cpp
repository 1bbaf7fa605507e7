#include "os_path.h"

#ifdef _WIN32
#include <string>

namespace {

// Folders must leave room for an 8.3 name below MAX_PATH, so the prefix goes
// on from that shorter limit, for files too.
constexpr size_t kLongestPlainPath = 247;

}  // namespace

std::filesystem::path osPath(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  const std::wstring& given = path.native();
  if (given.starts_with(L"\\\\?\\") || (given.size() <= kLongestPlainPath && !path.is_relative())) return path;
  std::error_code ec;
  // absolute() resolves a relative path against the current folder and turns
  // '/' into '\'; "." and ".." must go, as the prefixed form takes them literally.
  const fs::path full = fs::absolute(path, ec).lexically_normal();
  if (ec) return path;
  const std::wstring& text = full.native();
  if (text.size() <= kLongestPlainPath) return full;
  if (text.starts_with(L"\\\\")) return fs::path(L"\\\\?\\UNC\\" + text.substr(2));  // \\server\share\...
  return fs::path(L"\\\\?\\" + text);
}
#else
std::filesystem::path osPath(const std::filesystem::path& path) { return path; }
#endif
