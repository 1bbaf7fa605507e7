// diff is a chain: both versions read (hashed, or a snapshot) -> paired by
// path -> the pairs whose bytes differ, and what lies in one version only,
// decoded on the workers (a pair in one task, so that its frames' colours
// meet there and are let go) -> the sources in one version only matched by
// their bytes, then every file and member in one version only by its
// pictures -> the changes sorted.
#include "diff_run.h"

#include <algorithm>
#include <map>
#include <memory>

#include "durable_folder.h"
#include "errors.h"
#include "glob.h"
#include "output_journal.h"
#include "paths.h"
#include "snapshot_file.h"
#include "text_util.h"
#include "version_scan.h"
#include "worker_pool.h"

namespace plughost::versions {

namespace fs = std::filesystem;

VersionRecord readVersion(const fs::path& path, unsigned jobs, std::vector<std::string>& warnings,
                          const fs::path& leaveOut) {
  std::error_code ec;
  const auto status = fs::status(osPath(path), ec);
  if (ec || !fs::exists(status)) throw FatalError("no such file or folder: " + printable(pathText(path)));
  if (fs::is_regular_file(status) && looksLikeSnapshot(path)) return readSnapshot(path);
  return hashVersion(path, jobs, warnings, leaveOut);
}

bool isOverlay(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(osPath(folder), ec)) return false;
  const std::optional<keep::ConfinedTree> tree = keep::ConfinedTree::open(folder, ec);
  const FolderLayout layout = modLayout();
  return tree && lastRunSettings(*tree, layout.at(layout.journal)) == kChangedOnlySettings;
}

void decodeAll(const PluginSet& plugins, VersionRecord& version, unsigned jobs) {
  forEachIndex(version.sources.size(), jobs, [&](size_t i) {
    SourceRecord& s = version.sources[i];
    if (!s.decoded || s.entry.kind != EntryKind::Unreadable) s = decodeSource(plugins, s, false).record;
  });
}

namespace {

// The sources of both versions at one path, or in one version only.
struct Pairing {
  std::vector<std::pair<size_t, size_t>> pairs;  // old, new: bytes differ
  std::vector<size_t> onlyOld, onlyNew;
};

// A file whose bytes could not be read has no hash (0) to match by.
bool hashed(const Entry& e) { return e.kind != EntryKind::Unreadable || e.hash != 0; }
bool sameBytes(const Entry& a, const Entry& b) {
  return hashed(a) && hashed(b) && a.hash == b.hash && a.bytes == b.bytes;
}

Pairing pairSources(const VersionRecord& a, const VersionRecord& b) {
  Pairing p;
  size_t i = 0, j = 0;
  while (i < a.sources.size() || j < b.sources.size()) {
    if (j == b.sources.size() || (i < a.sources.size() && a.sources[i].entry.path < b.sources[j].entry.path)) {
      p.onlyOld.push_back(i++);
    } else if (i == a.sources.size() || b.sources[j].entry.path < a.sources[i].entry.path) {
      p.onlyNew.push_back(j++);
    } else {
      // Equal bytes are the same source in both, never decoded; one that a
      // plugin could not read in either stays unchanged too.
      if (!sameBytes(a.sources[i].entry, b.sources[j].entry)) p.pairs.emplace_back(i, j);
      ++i, ++j;
    }
  }
  return p;
}

// Sources in one version only whose bytes are those of one in the other: a
// move, known without decoding either. Matched ones are taken out of the lists.
std::vector<Change> movedByBytes(const VersionRecord& a, const VersionRecord& b, Pairing& p) {
  std::map<std::pair<uint64_t, uint64_t>, std::vector<size_t>> added;
  for (size_t j : p.onlyNew)
    if (hashed(b.sources[j].entry)) added[{b.sources[j].entry.hash, b.sources[j].entry.bytes}].push_back(j);
  std::vector<Change> out;
  std::vector<size_t> restOld;
  std::vector<bool> taken(b.sources.size());
  for (size_t i : p.onlyOld) {
    auto found = added.find({a.sources[i].entry.hash, a.sources[i].entry.bytes});
    if (!hashed(a.sources[i].entry) || found == added.end() || found->second.empty()) {
      restOld.push_back(i);
      continue;
    }
    const size_t j = found->second.front();
    found->second.erase(found->second.begin());
    taken[j] = true;
    Change c;
    c.kind = ChangeClass::Moved;
    c.path = b.sources[j].entry.path;
    c.oldPath = a.sources[i].entry.path;
    c.oldBytes = a.sources[i].entry.bytes;
    c.newBytes = b.sources[j].entry.bytes;
    out.push_back(std::move(c));
  }
  p.onlyOld = std::move(restOld);
  std::erase_if(p.onlyNew, [&](size_t j) { return taken[j]; });
  return out;
}

// What one task found: the changes of a source pair, or a source in one
// version only as a candidate for a move (or, an archive, its own change).
struct Found {
  std::vector<Change> changes;
  std::vector<Candidate> removed, added;
  uint64_t decoded = 0;
};

DecodedSource decoded(const PluginSet& plugins, const SourceRecord& s, bool keepColours, const MemberPlan& plan = {}) {
  if (s.decoded && s.file.empty()) return {s, {}};  // a snapshot's
  return decodeSource(plugins, s, keepColours, plan);
}

// The members of the other version by key, with their bytes' hash.
std::map<std::string, std::pair<uint64_t, uint64_t>> hashesByKey(const SourceRecord& s) {
  std::map<std::string, std::pair<uint64_t, uint64_t>> out;
  const std::vector<std::string> keys = memberKeys(s.members);
  for (size_t i = 0; i < keys.size(); ++i) out.emplace(keys[i], std::make_pair(s.members[i].hash, s.members[i].bytes));
  return out;
}

// A member is decoded when its bytes differ from the other version's (its
// colours kept, to count the pixels) or it lies in one version only (for
// the moves).
MemberPlan againstOther(const SourceRecord& other) {
  auto hashes = std::make_shared<const std::map<std::string, std::pair<uint64_t, uint64_t>>>(hashesByKey(other));
  return [hashes](const std::string& key, const Entry& hashed) {
    const auto found = hashes->find(key);
    if (found == hashes->end()) return MemberChoice{true, false};
    const bool same = found->second == std::make_pair(hashed.hash, hashed.bytes);
    return MemberChoice{!same, !same};
  };
}

const MemberPlan kHashOnly = [](const std::string&, const Entry&) { return MemberChoice{false, false}; };

// Both versions of a source whose bytes differ. An archive's members are
// hashed first and only those that differ decoded, so that the colours kept
// are those of the changes: the old version's members hashed, the new one's
// decoded against them, then the old one's against the new.
std::pair<DecodedSource, DecodedSource> decodePair(const PluginSet& plugins, const SourceRecord& a,
                                                   const SourceRecord& b) {
  const bool snapshotA = a.file.empty(), snapshotB = b.file.empty();
  if (snapshotA) {
    DecodedSource db = decoded(plugins, b, true, againstOther(a));
    return {DecodedSource{a, {}}, std::move(db)};
  }
  DecodedSource da = decoded(plugins, a, true, snapshotB ? againstOther(b) : kHashOnly);
  if (snapshotB || da.record.entry.kind != EntryKind::Archive) return {std::move(da), decoded(plugins, b, true)};
  DecodedSource db = decoded(plugins, b, true, againstOther(da.record));
  if (db.record.entry.kind == EntryKind::Archive) da = decoded(plugins, a, true, againstOther(db.record));
  return {std::move(da), std::move(db)};
}

// A source in one version only: itself a candidate for a move, or, an
// archive, its own change with its members as candidates.
void loneSource(const SourceRecord& s, bool removed, const EntryFilter& filter, Found& out) {
  std::vector<Candidate>& pool = removed ? out.removed : out.added;
  if (s.entry.kind != EntryKind::Archive) {
    if (!filter || filter(s.entry.path, nullptr)) pool.push_back({s.entry, {}, false});
    return;
  }
  for (const Entry& m : s.members) {
    const std::string name = m.path.substr(std::min(m.path.size(), s.entry.path.size() + 1));
    if (!filter || filter(s.entry.path, &name)) pool.push_back({m, s.entry.path, true});
  }
  if (filter) return;
  Change c;
  c.kind = removed ? ChangeClass::Removed : ChangeClass::Added;
  c.path = s.entry.path;
  (removed ? c.oldBytes : c.newBytes) = s.entry.bytes;
  c.members = static_cast<int64_t>(s.members.size());
  out.changes.push_back(std::move(c));
}

// A source in both versions whose bytes differ, decoded and compared.
void comparePair(const PluginSet& plugins, const SourceRecord& a, const SourceRecord& b, const EntryFilter& filter,
                 const FrameSink& sink, Found& out) {
  const auto [da, db] = decodePair(plugins, a, b);
  SourceComparison c = compareSources(da, db, filter, sink);
  out.changes = std::move(c.changes);
  out.removed = std::move(c.removed);
  out.added = std::move(c.added);
  out.decoded = !a.file.empty() + !b.file.empty();
}

// A moved source whose path --match leaves out on both sides is not shown.
bool wantedMove(const Change& c, const EntryFilter& filter) {
  return !filter || filter(c.path, nullptr) || filter(c.oldPath, nullptr);
}

}  // namespace

DiffResult diffVersions(const PluginSet& plugins, const DiffOptions& options, const FrameSink& sink) {
  DiffResult result;
  VersionRecord a = readVersion(options.oldPath, options.jobs, result.warnings, options.leaveOut);
  VersionRecord b = readVersion(options.newPath, options.jobs, result.warnings, options.leaveOut);
  result.oldLabel = a.label;
  result.newLabel = b.label;
  // Two files given: they are one source in two versions, whatever their names.
  if (!a.snapshot && !b.snapshot && a.sources.size() == 1 && b.sources.size() == 1 &&
      !fs::is_directory(osPath(options.oldPath)) && !fs::is_directory(osPath(options.newPath)))
    a.sources[0].entry.path = b.sources[0].entry.path;
  EntryFilter filter;
  if (!options.match.empty())
    filter = [match = options.match](const std::string& path, const std::string* member) {
      return member ? pathMatches(match, *member) : pathMatches(match, path);
    };
  Pairing pairing = pairSources(a, b);
  // A MOD_DIR that import wrote with --changed-only holds only what differs
  // from the game: what it lacks is the game's, unchanged, not removed.
  if (isOverlay(options.newPath)) pairing.onlyOld.clear();
  if (isOverlay(options.oldPath)) pairing.onlyNew.clear();
  std::vector<Change> changes;
  for (Change& c : movedByBytes(a, b, pairing))
    if (wantedMove(c, filter)) changes.push_back(std::move(c));
  // Each task's findings in its own place, taken in the tasks' order: the
  // same lists for every -j.
  const size_t pairs = pairing.pairs.size(), lonesOld = pairing.onlyOld.size();
  std::vector<Found> found(pairs + lonesOld + pairing.onlyNew.size());
  forEachIndex(found.size(), options.jobs, [&](size_t k) {
    if (k < pairs)
      return comparePair(plugins, a.sources[pairing.pairs[k].first], b.sources[pairing.pairs[k].second], filter, sink,
                         found[k]);
    const bool removed = k < pairs + lonesOld;
    const SourceRecord& s =
        removed ? a.sources[pairing.onlyOld[k - pairs]] : b.sources[pairing.onlyNew[k - pairs - lonesOld]];
    found[k].decoded = !s.file.empty();
    loneSource(decoded(plugins, s, false).record, removed, filter, found[k]);
  });
  std::vector<Candidate> removed, added;
  uint64_t decodedSources = 0;
  for (Found& f : found) {
    std::move(f.changes.begin(), f.changes.end(), std::back_inserter(changes));
    std::move(f.removed.begin(), f.removed.end(), std::back_inserter(removed));
    std::move(f.added.begin(), f.added.end(), std::back_inserter(added));
    decodedSources += f.decoded;
  }
  for (Change& c : matchMoves(std::move(removed), std::move(added))) changes.push_back(std::move(c));
  std::stable_sort(changes.begin(), changes.end(), changeBefore);
  result.changes = std::move(changes);
  result.counts = countChanges(result.changes);
  result.counts.sourcesOld = a.sources.size();
  result.counts.sourcesNew = b.sources.size();
  result.counts.decoded = decodedSources;
  return result;
}

}  // namespace plughost::versions
