/*
 * Lists one folder through listFolder and appends its File entries to files; entries gathered
 * before a listing error are still handed over.
 */
#include "folder_files.h"

#include "folders.h"

namespace plughost {

namespace fs = std::filesystem;

std::error_code folderFiles(const fs::path& folder, std::vector<fs::path>& files) {
  std::vector<FolderEntry> entries;
  const std::error_code ec = listFolder(folder, entries);
  for (FolderEntry& entry : entries)
    if (entry.type == EntryType::File) files.push_back(std::move(entry.path));
  return ec;
}

}  // namespace plughost
