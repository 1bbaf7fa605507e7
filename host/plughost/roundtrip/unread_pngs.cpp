/*
 * Builds its warnings in three passes: animations whose content no longer matches the recorded
 * hash, set-aside edits that still exist, and then a walk of the whole folder for PNG files the
 * plan does not name. It only reads and reports.
 */
#include "unread_pngs.h"

#include "content_hash.h"
#include "plain_path.h"
#include "text_util.h"

namespace plughost::roundtrip {

namespace {

// Limits the third pass alone; animations and set-aside edits are all listed.
constexpr size_t kMostLines = 40;
// The folders of PNG_DIR that hold plughost's own records, not pictures.
constexpr const char* kOwnPrefix = ".plughost";

// A bare ".png" does not count, as something must stand before the ending.
bool isPng(const std::string& name) {
  return name.size() > 4 && asciiLower(std::string_view(name).substr(name.size() - 4)) == ".png";
}

// Every regular file below folder (relative paths), links never followed.
void filesBelow(const keep::ConfinedTree& tree, const std::string& folder, std::vector<std::string>& files) {
  std::vector<keep::TreeEntry> entries;
  // A folder that cannot be listed adds no files, and the walk goes on.
  if (tree.list(folder, entries)) return;
  for (const keep::TreeEntry& e : entries) {
    // Skipped at the top level only; deeper down such a name is walked like any other.
    if (folder.empty() && e.name.starts_with(kOwnPrefix)) continue;
    const std::string path = keep::joinPlain(folder, e.name);
    if (e.kind == keep::EntryKind::Folder) filesBelow(tree, path, files);
    if (e.kind == keep::EntryKind::File) files.push_back(path);
  }
}

}  // namespace

std::vector<std::string> unreadPngs(const ConfinedFiles& pngDir, const ImportPlan& plan) {
  std::vector<std::string> lines;
  for (const OutputRecord& a : plan.animations) {
    if (a.hash.empty() || !pngDir.exists(a.path)) continue;
    // A file that cannot be hashed falls back to the recorded hash and so counts as unchanged.
    if (keep::contentHash(pngDir.tree(), a.path).value_or(a.hash) != a.hash)
      lines.push_back(printable(a.path) + ": an animated PNG is not read back; edit its frames' own PNGs");
  }
  for (const std::string& mine : plan.setAside)
    if (pngDir.exists(mine))
      lines.push_back(printable(mine) +
                      ": an edit set aside when its source changed is not read back; paint it into the frame's own "
                      "PNG, then delete it");
  std::vector<std::string> files;
  filesBelow(pngDir.tree(), "", files);
  size_t unnamed = 0;
  for (const std::string& f : files) {
    if (!isPng(f) || plan.named.count(f)) continue;
    // Counting goes on past the limit: 45 such files give 40 lines and "and 5 more".
    if (++unnamed <= kMostLines)
      lines.push_back(printable(f) +
                      ": a PNG the convert did not write is not read back (a frame's edit goes into the PNG convert "
                      "wrote for it)");
  }
  if (unnamed > kMostLines)
    lines.push_back("and " + std::to_string(unnamed - kMostLines) + " more PNG files the convert did not write");
  return lines;
}

}  // namespace plughost::roundtrip
