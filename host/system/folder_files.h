// The files of one folder, at any path length: the files of its listing
// (listFolder, folders.h).
#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

namespace plughost {

// The folder's regular files (also through a link), joined to its path, in
// no particular order: no folder, device, FIFO, socket or dangling link.
std::error_code folderFiles(const std::filesystem::path& folder, std::vector<std::filesystem::path>& files);

}  // namespace plughost
