/*
 * Walks a tree depth first from a stack of listed entries, and removes one by recursion, contents
 * before folder; both take their entries from listFolder.
 */
#include "folders.h"

#include "paths.h"

namespace plughost {

namespace fs = std::filesystem;

std::error_code walkFolder(const fs::path& root, const std::function<bool(const FolderEntry&)>& visit,
                           const UnreadableFolder& unreadable) {
  std::vector<FolderEntry> entries;
  if (const std::error_code ec = listFolder(root, entries)) return ec;
  // An explicit stack: trees of any depth, and no recursion on untrusted depth.
  std::vector<FolderEntry> pending(entries.rbegin(), entries.rend());
  while (!pending.empty()) {
    const FolderEntry entry = std::move(pending.back());
    pending.pop_back();
    if (!visit(entry) || entry.type != EntryType::Folder) continue;
    entries.clear();
    if (const std::error_code ec = listFolder(entry.path, entries)) {
      if (unreadable) unreadable(entry.path, ec);
      continue;
    }
    // Pushed in reverse, so that of entries a and b, a is popped first and its whole subtree is
    // visited before b.
    pending.insert(pending.end(), entries.rbegin(), entries.rend());
  }
  return {};
}

bool removeTree(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(osPath(path), ec);
  // A path that is already gone counts as removed.
  if (ec) return ec == std::errc::no_such_file_or_directory;
  bool removedAll = true;
  if (fs::is_directory(status)) {
    std::vector<FolderEntry> entries;
    listFolder(path, entries);
    // The call stands left of &&, so one failure does not keep the remaining entries from being
    // tried.
    for (const FolderEntry& entry : entries) removedAll = removeTree(entry.path) && removedAll;
  }
  fs::remove(osPath(path), ec);
  return removedAll && !ec;
}

}  // namespace plughost
