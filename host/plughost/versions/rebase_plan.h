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
// new in it has its bytes) to the same frame there. A frame changed in its
// palette alone takes the edit by colour when the new palette holds the
// edit's colours (colour_carry.h); that needs the old frame's indices, read
// from the old version where the manifest says it was, when its bytes are
// still those recorded. Any other change is a conflict, and an edit no frame
// takes is one too: the edit is always kept.
//
// An edited sheet is cut into its frames by its atlas, as import reads it,
// and each frame that differs from the frame as convert wrote it is an edit
// of that frame, carried or in conflict by the rules above.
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
#include "file_bytes.h"
#include "manifest.h"
#include "picture.h"
#include "plugin_set.h"
#include "rebuild.h"
#include "version_scan.h"

namespace plughost::versions {

// Pending: no frame took it yet (the run stopped before the end).
// Recoloured: carried by colour; ColoursGone: the palette alone changed and
// lacks a colour of the edit; Twice: a frame edited in its own PNG and on
// the sheet, differently.
enum class RebaseOutcome { Pending, Carried, Moved, Recoloured, Changed, ColoursGone, Twice, Gone };

// One edit and what became of it.
struct RebaseEdit {
  plughost::SourceRecord source;  // its source in the old folder (outputs left out)
  OutputRecord old;               // its record in the old folder; old.path is the edit's file
  std::vector<uint8_t> bytes;
  std::string sheet;  // an edit cut out of this sheet of the old folder (old is its frame's record)
  std::string note;   // what the line adds to the outcome
  bool taken = false;
  RebaseOutcome outcome = RebaseOutcome::Pending;
  std::string frame, mine;  // where it went in the new folder
  // A conflict's old frame for the page, in the new folder; else why there is none.
  std::string was, wasMissing;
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
  RebasePlan(const PluginSet& plugins, const std::filesystem::path& pngDir, const std::filesystem::path& newGame,
             unsigned jobs, const std::filesystem::path& leaveOut);
  RebasePlan(const RebasePlan&) = delete;
  RebasePlan& operator=(const RebasePlan&) = delete;

  const OldConvert& settings() const { return settings_; }
  // The provider for the new run's output stage; it refers to this plan.
  CarriedEdits provider();
  // The edits, in the old folder's order, after the run.
  std::vector<RebaseEdit>& edits() { return edits_; }
  // What reading the edits found to say (paint between a sheet's cells).
  const std::vector<std::string>& warnings() const { return warnings_; }
  // The edit that a user's file of the new folder (a frame or sheet, or a
  // copy kept beside one) stands for, when no frame took it yet.
  std::optional<size_t> editOnto(const std::string& below, const OutputRecord& file);
  // The edit's frame as the old version has it, as convert wrote it (a PNG
  // with its transparency); nothing with the reason when the old version is
  // not where it was with the bytes it had.
  std::optional<std::vector<uint8_t>> oldFramePng(const RebaseEdit& edit, std::string& reason);

 private:
  void addEdit(RebaseEdit edit);
  // rebase_sheets.cpp: an edited sheet cut into edits of its frames.
  void addSheetPieces(const roundtrip::ConfinedFiles& folder, const plughost::SourceRecord& recorded,
                      const OutputRecord& sheet, std::vector<uint8_t> bytes);
  std::optional<CarriedEdit> offer(const std::string& below, const OutputRecord& fresh);
  std::optional<size_t> matchKey(const std::string& below, const OutputRecord& fresh);
  CarriedEdit take(size_t index, RebaseOutcome outcome, std::vector<uint8_t> bytes, std::string note = {});
  // rebase_colours.cpp: the old and the new frame decoded, for a frame that changed.
  CarriedEdit byColour(size_t index, const std::string& below, const OutputRecord& fresh);
  pictures::Transparency transparencyOf(const plughost::SourceRecord& source, const OutputRecord& frame) const;
  bool oldVersionThere(const plughost::SourceRecord& source);
  std::optional<FrameColours> oldFrame(const plughost::SourceRecord& source, const OutputRecord& frame,
                                       std::string& reason);
  std::vector<uint8_t> pngOf(const PixelView& view, const pictures::Transparency& transparency) const;
  std::optional<rebuild::RgbaImage> originalOf(const roundtrip::ConfinedFiles& folder,
                                               const plughost::SourceRecord& source, const OutputRecord& frame);

  using Key = std::tuple<std::string, int64_t, std::string, int32_t, OutputRole>;
  std::map<std::string, std::string> movedFrom_;           // the old path of a source that moved, by its new path
  std::map<std::string, std::string> newHashes_;           // the hash of each new source's bytes, by its path
  std::map<std::string, std::filesystem::path> newFiles_;  // each new source's file, by its path
  std::map<std::string, bool> oldThere_;                   // the old source still has its bytes, by its path
  const PluginSet& plugins_;
  std::vector<std::string> warnings_;
  OldConvert settings_;
  std::vector<RebaseEdit> edits_;
  std::map<Key, size_t> byKey_;
  std::mutex mutex_;
};

// The edit as the lines and the page name it, printable: its file, or its
// sheet and frame.
std::string editName(const RebaseEdit& edit);

// The outcome as the lines and the report say it.
const char* outcomeName(RebaseOutcome outcome);
bool isConflict(RebaseOutcome outcome);

}  // namespace plughost::versions
