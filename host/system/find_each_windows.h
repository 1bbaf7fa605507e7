// Listing a folder on Windows with FindFirstFileExW (Windows only), shared by
// every folder listing of the host.
#pragma once

#include <filesystem>
#include <system_error>

#include "os_path.h"
#include "win32.h"

namespace plughost {

// A search handle, closed at the end of its scope.
class FindSearch {
 public:
  explicit FindSearch(HANDLE handle) : handle_(handle) {}
  ~FindSearch() {
    if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
  }
  FindSearch(const FindSearch&) = delete;
  FindSearch& operator=(const FindSearch&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Calls visit with what the search finds of each entry of folder ("." and
// ".." among them), at any path length. A folder with nothing in it, not even
// "." (a drive's root), is no error.
template <typename Visit>
std::error_code findEach(const std::filesystem::path& folder, Visit visit) {
  WIN32_FIND_DATAW found;
  const std::filesystem::path pattern = osPath(folder / L"*");
  const FindSearch search(
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
  if (search.get() == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return {};
    return std::error_code(static_cast<int>(error), std::system_category());
  }
  do {
    visit(found);
  } while (FindNextFileW(search.get(), &found));
  const DWORD error = GetLastError();
  if (error != ERROR_NO_MORE_FILES) return std::error_code(static_cast<int>(error), std::system_category());
  return {};
}

}  // namespace plughost
