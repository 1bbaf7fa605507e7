/*
 * Appends to files through findEach, judging each entry by the attributes the search returns with
 * it, so no entry has to be opened.
 */
#include <string_view>

#include "find_each_windows.h"
#include "folder_files.h"
#include "os_path.h"
#include "win32.h"

namespace plughost {

namespace fs = std::filesystem;

std::error_code folderFiles(const fs::path& folder, std::vector<fs::path>& files) {
  return findEach(folder, [&](const WIN32_FIND_DATAW& found) {
    // "." and ".." carry the directory attribute, so they drop out here too.
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return;
    files.push_back(folder / fs::path(std::wstring_view(found.cFileName)));
  });
}

}  // namespace plughost
