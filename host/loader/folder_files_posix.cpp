/*
 * Walks one folder without its subfolders and appends to files; when the walk fails, the files
 * found before the error stay in the list.
 */
#include "folder_files.h"

namespace plughost {

namespace fs = std::filesystem;

std::error_code folderFiles(const fs::path& folder, std::vector<fs::path>& files) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    // An entry whose type cannot be read is skipped; its error is kept apart from ec, which would
    // end the walk.
    if (it->is_regular_file(typeError)) files.push_back(it->path());
  }
  return ec;
}

}  // namespace plughost
