/*
 * Remembers the temp names of placed files during a run, and finds such files again after a run
 * that was cut off. TempTwins is a queue behind a mutex, filled by keep() and emptied from the
 * front by due(). For recovery, twinsIn() reads file identities out of a temp area and filesWith()
 * walks the tree for the names that carry them.
 */
#include "temp_twins.h"

#include <algorithm>

#include "plain_path.h"

namespace plughost {

namespace {

constexpr int kDeepestTree = 256;  // deeper trees are not searched

// The times of files come from a coarse clock of the system's, which may
// lag the clock the run read when it began by a tick: a file of the run is
// never older than that by more than this.
constexpr int64_t kClockSlack = 1'000'000'000;

void search(const keep::ConfinedTree& tree, const std::string& folder, int depth,
            const std::vector<keep::FileIdentity>& identities, const std::function<bool(const std::string&)>& skip,
            const TwinRun& run, std::map<std::string, keep::FileFacts>& found) {
  std::vector<keep::TreeEntry> entries;
  if (depth > kDeepestTree || tree.list(folder, entries)) return;
  for (const keep::TreeEntry& entry : entries) {
    const std::string path = keep::joinPlain(folder, entry.name);
    if (entry.kind == keep::EntryKind::Folder && !skip(path)) {
      search(tree, path, depth + 1, identities, skip, run, found);
    } else if (entry.kind == keep::EntryKind::File && (!run.names || run.names(path))) {
      // A run without a names function accepts a file at any path. Facts that cannot be read drop
      // the file from the search.
      const std::optional<keep::FileFacts> facts = tree.facts(path);
      if (facts && std::find(identities.begin(), identities.end(), facts->identity) != identities.end())
        found[path] = *facts;
    }
  }
}

}  // namespace

void TempTwins::keep(uint64_t records, std::string temp) {
  std::lock_guard<std::mutex> lock(mutex_);
  twins_.push_back({records, std::move(temp)});
}

std::vector<std::string> TempTwins::due(uint64_t durable) {
  std::vector<std::string> due;
  std::lock_guard<std::mutex> lock(mutex_);
  // Stops at the first twin not yet covered: with 5, 7 and 9 queued and durable 7, two are handed
  // out. A twin behind a higher count waits for it, so a removal may come late but not early.
  while (!twins_.empty() && twins_.front().records <= durable) {
    due.push_back(std::move(twins_.front().temp));
    twins_.pop_front();
  }
  return due;
}

std::vector<keep::FileIdentity> twinsIn(const keep::ConfinedTree& tree, const TwinRun& run) {
  std::vector<keep::FileIdentity> twins;
  std::vector<keep::TreeEntry> workers, parts;
  tree.list(run.area, workers);
  for (const keep::TreeEntry& w : workers) {
    parts.clear();
    tree.list(run.area + "/" + w.name, parts);
    for (const keep::TreeEntry& p : parts) {
      const std::string path = run.area + "/" + w.name + "/" + p.name;
      const std::optional<uint64_t> links = tree.links(path);
      const std::optional<keep::FileFacts> facts = tree.facts(path);
      // With the slack of one second, a file written 0.4 s before began still counts and one
      // written 1.5 s before does not.
      if (links && *links == 2 && facts && facts->modified >= run.began - kClockSlack) twins.push_back(facts->identity);
    }
  }
  return twins;
}

std::map<std::string, keep::FileFacts> filesWith(const keep::ConfinedTree& tree,
                                                 const std::vector<keep::FileIdentity>& identities,
                                                 const std::function<bool(const std::string& path)>& skip,
                                                 const TwinRun& run) {
  std::map<std::string, keep::FileFacts> found;
  // Without identities nothing could match, so the tree is not walked.
  if (!identities.empty()) search(tree, "", 0, identities, skip, run, found);
  return found;
}

}  // namespace plughost
