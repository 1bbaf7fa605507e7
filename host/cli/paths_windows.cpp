// Opening and listing on Windows: wide paths, in their long form where needed.
#include <windows.h>

#include <cwchar>
#include <string>

#include "folders.h"
#include "paths.h"

namespace plughost {

namespace fs = std::filesystem;

namespace {

// A search handle of FindFirstFileExW, closed at the end of its scope.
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

std::FILE* openFile(const fs::path& path, const char* mode) {
  const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(osPath(path).c_str(), wideMode.c_str());
}

int64_t filePosition(std::FILE* file) { return _ftelli64(file); }

std::error_code listFolder(const fs::path& folder, std::vector<FolderEntry>& entries) {
  WIN32_FIND_DATAW found;
  const fs::path pattern = osPath(folder / L"*");
  const Search search(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
  if (search.get() == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return {};  // nothing in it, not even "." (a drive's root)
    return std::error_code(static_cast<int>(error), std::system_category());
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const DWORD attributes = found.dwFileAttributes;
    EntryType type = EntryType::File;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      // A junction or a link to a folder may lead back up the tree: not entered.
      type = attributes & FILE_ATTRIBUTE_REPARSE_POINT ? EntryType::Other : EntryType::Folder;
    } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
      type = EntryType::Other;
    }
    entries.push_back({folder / fs::path(name), type});
  } while (FindNextFileW(search.get(), &found));
  const DWORD error = GetLastError();
  if (error != ERROR_NO_MORE_FILES) return std::error_code(static_cast<int>(error), std::system_category());
  return {};
}

}  // namespace plughost
