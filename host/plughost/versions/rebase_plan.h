// rebase's plan: the modder's edits in an output folder of convert (the
// frames and sheets whose files are no longer the bytes plughost wrote, or
// are recorded as the user's), and for each frame the convert of the new
// version writes, whether an edit is carried onto it or is a conflict.
//
// Same frame: a source with the bytes the old convert read gives the same
// frames; and a convert with the same settings writes the same bytes for the
// same pixels and palette, so the fresh file's hash equal to the hash the
// old frame was written with means the frame is unchanged too. An edit follows a
// source that moved (its old path is gone from the new version, and a path
// new in it has its bytes) to the same frame there. Any other change is a
// conflict, and an edit no frame takes is one too: the edit is always kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "carried_edits.h"
#include "manifest.h"

namespace plughost::versions {

// Pending: no frame took it yet (the run stopped before the end).
enum class RebaseOutcome { Pending, Carried, Moved, Changed, Gone };

// One edit and what became of it.
struct RebaseEdit {
  plughost::SourceRecord source;  // its source in the old folder (outputs left out)
  OutputRecord old;               // its record in the old folder; old.path is the edit's file
  std::vector<uint8_t> bytes;
  bool taken = false;
  RebaseOutcome outcome = RebaseOutcome::Pending;
  std::string frame, mine;  // where it went in the new folder
};

// The convert settings of the old folder, for the new run.
struct OldConvert {
  PictureSettings pictures;
  uint32_t fps = 10;
  bool animate = false, sheet = false, palette = false;
};

class RebasePlan {
 public:
  // Reads PNG_DIR's manifest and its edits. Throws FatalError when it is no
  // convert's folder, or a manifest without hashes (an earlier version's).
  // The new version's sources are hashed (jobs threads, leaveOut not
  // entered) to know the moves.
  RebasePlan(const std::filesystem::path& pngDir, const std::filesystem::path& newGame, unsigned jobs,
             const std::filesystem::path& leaveOut);
  RebasePlan(const RebasePlan&) = delete;
  RebasePlan& operator=(const RebasePlan&) = delete;

  const OldConvert& settings() const { return settings_; }
  // The provider for the new run's output stage; it refers to this plan.
  CarriedEdits provider();
  // The edits, in the old folder's order, after the run.
  std::vector<RebaseEdit>& edits() { return edits_; }

 private:
  std::optional<CarriedEdit> offer(const std::string& below, const OutputRecord& fresh);
  std::optional<size_t> matchKey(const std::string& below, const OutputRecord& fresh);
  CarriedEdit take(size_t index, RebaseOutcome outcome);

  using Key = std::tuple<std::string, int64_t, std::string, int32_t, OutputRole>;
  std::map<std::string, std::string> movedFrom_;  // the old path of a source that moved, by its new path
  std::map<std::string, std::string> newHashes_;  // the hash of each new source's bytes, by its path
  OldConvert settings_;
  std::vector<RebaseEdit> edits_;
  std::map<Key, size_t> byKey_;
  std::mutex mutex_;
};

// The outcome as the lines and the report say it.
const char* outcomeName(RebaseOutcome outcome);
bool isConflict(RebaseOutcome outcome);

}  // namespace plughost::versions
