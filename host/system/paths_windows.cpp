// Opening and listing on Windows: wide paths, in their long form where needed.
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <cwchar>
#include <string>

#include "find_each_windows.h"
#include "folders.h"
#include "paths.h"

namespace plughost {

namespace fs = std::filesystem;

std::FILE* openFile(const fs::path& path, const char* mode) {
  const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(osPath(path).c_str(), wideMode.c_str());
}

std::FILE* openRegularFile(const fs::path& path) {
  // A name that is no regular file (a folder, a device name) is refused
  // before it is opened.
  const DWORD attributes = GetFileAttributesW(osPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
    errno = attributes == INVALID_FILE_ATTRIBUTES ? ENOENT : EINVAL;
    return nullptr;
  }
  return openFile(path, "rb");
}

fs::file_time_type lastWriteTime(const fs::path& path, std::error_code& ec) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(osPath(path).c_str(), GetFileExInfoStandard, &data)) {
    ec = std::error_code(static_cast<int>(GetLastError()), std::system_category());
    return fs::file_time_type::min();
  }
  ec.clear();
  // FILETIME counts 100 ns from 1601; 11644473600 s lie between 1601 and 1970.
  const int64_t ticks = (static_cast<int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                        static_cast<int64_t>(data.ftLastWriteTime.dwLowDateTime);
  const std::chrono::sys_time<std::chrono::nanoseconds> since1970{
      std::chrono::nanoseconds((ticks - 116444736000000000) * 100)};
  return std::chrono::file_clock::from_sys(since1970);
}

int64_t filePosition(std::FILE* file) { return _ftelli64(file); }

std::error_code listFolder(const fs::path& folder, std::vector<FolderEntry>& entries) {
  return findEach(folder, [&](const WIN32_FIND_DATAW& found) {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") return;
    const DWORD attributes = found.dwFileAttributes;
    EntryType type = EntryType::File;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      // A junction or a link to a folder may lead back up the tree: not entered.
      type = attributes & FILE_ATTRIBUTE_REPARSE_POINT ? EntryType::Other : EntryType::Folder;
    } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
      type = EntryType::Other;
    }
    entries.push_back({folder / fs::path(name), type});
  });
}

}  // namespace plughost
