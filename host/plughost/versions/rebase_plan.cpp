#include "rebase_plan.h"

#include <set>

#include "content_hash.h"
#include "errors.h"
#include "file_bytes.h"
#include "paths.h"
#include "plain_path.h"
#include "text_util.h"
#include "user_edits.h"
#include "version_scan.h"
#include "xxh64.h"

namespace plughost::versions {

namespace fs = std::filesystem;

namespace {

// A manifest larger than this is no manifest of ours; a frame's PNG larger
// than this is no frame of ours.
constexpr uint64_t kMaxManifestBytes = uint64_t{1} << 30;
constexpr uint64_t kMaxEditBytes = uint64_t{1} << 30;

Manifest readOldManifest(const roundtrip::ConfinedFiles& folder, const fs::path& pngDir) {
  const std::string where = printable(pathText(pngDir / kManifestName));
  roundtrip::Bytes bytes;
  std::string error;
  if (!folder.readWhole(kManifestName, kMaxManifestBytes, bytes, error))
    throw FatalError("cannot read " + where + ": " + error);
  Manifest manifest;
  if (!parseManifest(std::string(bytes.begin(), bytes.end()), manifest, error)) throw FatalError(where + ": " + error);
  if (manifest.command != Command::Convert) throw FatalError(where + ": not the manifest of a convert");
  if (!manifest.pictures)
    throw FatalError(where +
                     ": written by an earlier version of plughost, without hashes; convert it again with "
                     "this version first");
  return manifest;
}

// The extras of a source as convert records them: "fps=N;animate;sheet;palette".
void readExtras(const std::string& extras, OldConvert& settings) {
  size_t start = 0;
  while (start <= extras.size()) {
    size_t end = extras.find(';', start);
    if (end == std::string::npos) end = extras.size();
    const std::string part = extras.substr(start, end - start);
    if (part == "animate") settings.animate = true;
    if (part == "sheet") settings.sheet = true;
    if (part == "palette") settings.palette = true;
    if (part.rfind("fps=", 0) == 0 && part.size() > 4 && part.size() < 8 &&
        part.find_first_not_of("0123456789", 4) == std::string::npos)
      settings.fps = static_cast<uint32_t>(std::stoul(part.substr(4)));
    start = end + 1;
  }
}

// The file of an output of the old folder when it is the user's edit: marked
// as one, or other bytes than the hash it was written with.
std::optional<roundtrip::Bytes> editOf(const roundtrip::ConfinedFiles& folder, const OutputRecord& o,
                                       const fs::path& pngDir) {
  if (o.path.empty() || !editable(o.role) || !keep::isPlainPath(o.path) || !folder.exists(o.path)) return std::nullopt;
  if (!o.edited && o.hash.empty())
    throw FatalError(printable(pathText(pngDir / o.path)) +
                     ": recorded without a hash (an earlier version's); convert it again with this version first");
  roundtrip::Bytes bytes;
  std::string error;
  if (!folder.readWhole(o.path, kMaxEditBytes, bytes, error))
    throw FatalError("cannot read " + printable(pathText(pngDir / o.path)) + ": " + error);
  if (!o.edited && keep::contentHash(bytes) == o.hash) return std::nullopt;
  return bytes;
}

// The sources of the old version that moved: an old path gone from the new
// version whose bytes are those of a path new in it (the first in path
// order, when several are), by the new path.
std::map<std::string, std::string> movesOf(const Manifest& old, const VersionRecord& now) {
  std::set<std::string> oldPaths, newPaths, taken;
  for (const plughost::SourceRecord& s : old.sources) oldPaths.insert(s.below);
  for (const versions::SourceRecord& s : now.sources) newPaths.insert(s.entry.path);
  std::map<std::string, std::string> movedFrom;
  for (const plughost::SourceRecord& s : old.sources) {
    if (s.hash.empty() || newPaths.count(s.below)) continue;
    for (const versions::SourceRecord& n : now.sources)
      if (!oldPaths.count(n.entry.path) && !taken.count(n.entry.path) && hashHex(n.entry.hash) == s.hash) {
        taken.insert(n.entry.path);
        movedFrom[n.entry.path] = s.below;
        break;
      }
  }
  return movedFrom;
}

}  // namespace

RebasePlan::RebasePlan(const PluginSet& plugins, const fs::path& pngDir, const fs::path& newGame, unsigned jobs,
                       const fs::path& leaveOut)
    : plugins_(plugins) {
  const roundtrip::ConfinedFiles folder(pngDir);
  const Manifest manifest = readOldManifest(folder, pngDir);
  settings_.pictures = *manifest.pictures;
  for (const plughost::SourceRecord& s : manifest.sources) readExtras(s.extras, settings_);
  for (const plughost::SourceRecord& s : manifest.sources) {
    plughost::SourceRecord source = s;
    source.outputs.clear();
    for (const OutputRecord& o : s.outputs) {
      std::optional<roundtrip::Bytes> bytes = editOf(folder, o, pngDir);
      if (!bytes) continue;
      if (o.role == OutputRole::Sheet) continue;  // cut into its frames below, once the frames' own edits are known
      addEdit({.source = source, .old = o, .bytes = std::move(*bytes)});
    }
    for (const OutputRecord& o : s.outputs)
      if (o.role == OutputRole::Sheet)
        if (std::optional<roundtrip::Bytes> bytes = editOf(folder, o, pngDir))
          addSheetPieces(folder, s, o, std::move(*bytes));
  }
  // Only the bytes of the new version's sources are hashed: no plugin is asked.
  if (edits_.empty()) return;
  std::vector<std::string> warnings;
  const VersionRecord now = hashVersion(newGame, jobs, warnings, leaveOut);
  for (const versions::SourceRecord& n : now.sources) {
    newHashes_[n.entry.path] = hashHex(n.entry.hash);
    newFiles_[n.entry.path] = n.file;
  }
  movedFrom_ = movesOf(manifest, now);
}

void RebasePlan::addEdit(RebaseEdit edit) {
  const OutputRecord& o = edit.old;
  const Key key{edit.source.below, o.memberIndex, o.member, o.frame, o.role};
  if (byKey_.count(key)) return;  // a record twice: the first one's
  byKey_[key] = edits_.size();
  edits_.push_back(std::move(edit));
}

CarriedEdits RebasePlan::provider() {
  return [this](const std::string& below, const OutputRecord& fresh) { return offer(below, fresh); };
}

std::optional<size_t> RebasePlan::matchKey(const std::string& below, const OutputRecord& fresh) {
  const auto at = byKey_.find({below, fresh.memberIndex, fresh.member, fresh.frame, fresh.role});
  if (at == byKey_.end() || edits_[at->second].taken) return std::nullopt;
  return at->second;
}

std::optional<size_t> RebasePlan::editOnto(const std::string& below, const OutputRecord& file) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto moved = movedFrom_.find(below);
  const std::string& from = moved == movedFrom_.end() ? below : moved->second;
  if (file.role != OutputRole::UserEdit) return matchKey(from, file);
  // A copy kept beside a frame or a sheet: the edit of either.
  OutputRecord as = file;
  for (const OutputRole role : {OutputRole::Frame, OutputRole::Sheet}) {
    as.role = role;
    if (const std::optional<size_t> at = matchKey(from, as)) return at;
  }
  return std::nullopt;
}

CarriedEdit RebasePlan::take(size_t index, RebaseOutcome outcome, std::vector<uint8_t> bytes, std::string note) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    edits_[index].outcome = outcome;
    edits_[index].note = std::move(note);
  }
  CarriedEdit edit{.verdict = isConflict(outcome) ? CarryVerdict::Conflict : CarryVerdict::Carry,
                   .bytes = std::move(bytes)};
  edit.placed = [this, index](const std::string& frame, const std::string& mine) {
    std::lock_guard<std::mutex> lock(mutex_);
    edits_[index].frame = frame;
    edits_[index].mine = mine;
  };
  return edit;
}

std::optional<CarriedEdit> RebasePlan::offer(const std::string& below, const OutputRecord& fresh) {
  size_t index = 0;
  bool moved = false, same = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto from = movedFrom_.find(below);
    moved = from != movedFrom_.end();
    const std::optional<size_t> at = matchKey(moved ? from->second : below, fresh);
    if (!at) return std::nullopt;
    index = *at;
    RebaseEdit& e = edits_[index];
    e.taken = true;
    // The same frame: its source has the old bytes, or the frame is written
    // as the old one was. An edit recorded as the user's in the old folder
    // has no hash of the frame it was made on, only its source's.
    const auto now = newHashes_.find(below);
    const bool sameSource = !e.source.hash.empty() && now != newHashes_.end() && now->second == e.source.hash;
    same = sameSource || (!e.old.edited && !fresh.hash.empty() && fresh.hash == e.old.hash);
  }
  // Decoding is done outside the lock: the other workers go on meanwhile.
  if (!same) return byColour(index, below, fresh);
  return take(index, moved ? RebaseOutcome::Moved : RebaseOutcome::Carried, edits_[index].bytes);
}

std::string editName(const RebaseEdit& edit) {
  if (edit.sheet.empty()) return printable(edit.old.path);
  return printable(edit.sheet) + " frame " + std::to_string(edit.old.frame);
}

const char* outcomeName(RebaseOutcome outcome) {
  switch (outcome) {
    case RebaseOutcome::Carried: return "carried";
    case RebaseOutcome::Moved: return "moved";
    case RebaseOutcome::Recoloured: return "carried by colour";
    case RebaseOutcome::Changed: return "changed upstream";
    case RebaseOutcome::ColoursGone: return "colours gone from the new palette";
    case RebaseOutcome::Twice: return "edited in its own PNG and on the sheet, differently";
    case RebaseOutcome::Gone: return "frame gone";
    case RebaseOutcome::Pending: return "pending";
  }
  return "";
}

bool isConflict(RebaseOutcome outcome) {
  return outcome == RebaseOutcome::Changed || outcome == RebaseOutcome::ColoursGone ||
         outcome == RebaseOutcome::Twice || outcome == RebaseOutcome::Gone;
}

}  // namespace plughost::versions
