#include <string_view>

#include "folder_files.h"
#include "os_path.h"
#include "win32.h"

namespace plughost {

namespace fs = std::filesystem;

namespace {

class Search {
 public:
  explicit Search(HANDLE handle) : handle_(handle) {}
  ~Search() {
    if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
  }
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

std::error_code folderFiles(const fs::path& folder, std::vector<fs::path>& files) {
  WIN32_FIND_DATAW found;
  const fs::path pattern = osPath(folder / L"*");
  const Search search(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
  if (search.get() == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return {};  // nothing in it, not even "." (a drive's root)
    return std::error_code(static_cast<int>(error), std::system_category());
  }
  do {
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) continue;
    files.push_back(folder / fs::path(std::wstring_view(found.cFileName)));
  } while (FindNextFileW(search.get(), &found));
  const DWORD error = GetLastError();
  if (error != ERROR_NO_MORE_FILES) return std::error_code(static_cast<int>(error), std::system_category());
  return {};
}

}  // namespace plughost
