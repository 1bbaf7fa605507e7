#include <string_view>

#include "find_search_windows.h"
#include "folder_files.h"
#include "os_path.h"
#include "win32.h"

namespace plughost {

namespace fs = std::filesystem;

std::error_code folderFiles(const fs::path& folder, std::vector<fs::path>& files) {
  WIN32_FIND_DATAW found;
  const fs::path pattern = osPath(folder / L"*");
  const FindSearch search(
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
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
