// Walking and removing folder trees at any path length. The C runtime's
// opendir of mingw-w64 (under std::filesystem's directory iterators) cannot
// list a folder whose path comes near MAX_PATH and then reads past its own
// buffer, so plughost lists folders itself: FindFirstFileW with the long-path
// form on Windows, std::filesystem elsewhere.
#pragma once

#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

namespace plughost {

enum class EntryType {
  File,    // a regular file (also through a symbolic link)
  Folder,  // a real folder; links and junctions to folders are not entered
  Other,   // devices, FIFOs, sockets, dangling links, links to folders
};

struct FolderEntry {
  std::filesystem::path path;  // the folder's path joined with the entry's name
  EntryType type = EntryType::Other;
};

// The entries of one folder, in no particular order ("." and ".." left out).
std::error_code listFolder(const std::filesystem::path& folder, std::vector<FolderEntry>& entries);

// Every entry below root, a folder before what it holds, in no particular
// order. visit returns false to keep a folder from being entered. A subfolder
// that cannot be read is left out and given to unreadable, when there is one;
// only an unreadable root is an error.
using UnreadableFolder = std::function<void(const std::filesystem::path& folder, std::error_code why)>;
std::error_code walkFolder(const std::filesystem::path& root, const std::function<bool(const FolderEntry&)>& visit,
                           const UnreadableFolder& unreadable = {});

// Removes a file, or a folder with everything in it (links are removed, not
// followed). What cannot be removed stays; false then.
bool removeTree(const std::filesystem::path& path);

}  // namespace plughost
