// The files of one folder, at any path length. On Windows the C runtime's
// opendir (under std::filesystem's directory iterators) cannot list a folder
// whose path comes near MAX_PATH and then reads past its own buffer, so the
// folder is searched with FindFirstFileExW in the long-path form there.
#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

namespace plughost {

// The folder's regular files (also through a link), joined to its path, in
// no particular order: no folder, device, FIFO, socket or dangling link.
std::error_code folderFiles(const std::filesystem::path& folder, std::vector<std::filesystem::path>& files);

}  // namespace plughost
