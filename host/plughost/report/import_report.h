// What an import did, as its summary and its --json lines show it: per
// source of the convert, the files it placed in MOD_DIR, or its failure as
// one failure record (plugin, call, code, reason), the same record convert
// reports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "manifest.h"

namespace plughost {

enum class SourceResult { Rebuilt, Copied, Left, Failed };

// One file placed in MOD_DIR.
struct PlacedFile {
  std::string below;
  bool written = false;  // false: it was there already with these bytes
};

struct SourceOutcome {
  std::string display;  // printable
  SourceResult result = SourceResult::Left;
  std::vector<PlacedFile> files;
  std::optional<FailureRecord> failure;  // when Failed (its display set when the report is made)
  // Members of an archive whose edits were refused while the archive was
  // rebuilt with the others' (those members as the game has them).
  std::vector<FailureRecord> refusedMembers;
  // --changed-only: files an earlier import wrote that no longer differ
  // from the game's (an edit undone or refused), removed.
  std::vector<std::string> removed;
  // What was edited where import does not read it (a sheet's gap), in words.
  std::vector<std::string> warnings;
  uint32_t framesEdited = 0;
  uint64_t roundedPixels = 0, nearestPixels = 0;
};

struct ImportReport {
  std::vector<SourceOutcome> sources;  // in the manifest's order
  // PNG files of PNG_DIR that import does not read, though a modder may have
  // edited them (an animation, a PNG the convert did not write), in words.
  std::vector<std::string> warnings;
  bool interrupted = false;
  double seconds = 0;
};

// The failure lines ("failed: SOURCE[ member M]: PLUGIN CALL CODE: reason")
// and, when summary, the summary and the folder.
// verbose: a line for every file written.
void printImport(const ImportReport& report, const std::filesystem::path& modDir, bool summary, bool verbose,
                 std::ostream& out, std::ostream& err);
// --json: a line for every file placed, every failure, and the summary.
void printImportJson(const ImportReport& report, std::ostream& out);
int exitCodeOf(const ImportReport& report);

}  // namespace plughost
