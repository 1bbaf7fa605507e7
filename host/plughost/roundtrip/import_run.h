// plughost import: edited PNGs written back into the game's own files. The
// run is a chain of stages: plan (the convert's manifest read) -> checks of
// the folders -> per source: its edits found -> rebuilt (and checked by our
// plugins) -> placed in MOD_DIR; then every other file of the game copied.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plugin_set.h"

namespace plughost::roundtrip {

struct ImportOptions {
  std::filesystem::path pngDir;
  std::filesystem::path modDir;
  std::optional<std::filesystem::path> game;  // where the convert's single input lies now
  bool changedOnly = false;                   // only the rebuilt files: a patch folder
  bool nearest = false;                       // colours the format cannot hold take the nearest it can
  bool force = false;                         // replace files plughost did not write
  unsigned jobs = 1;
};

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
  std::string member;  // the member a failure concerns, printable
  std::string reason;  // a failure's
  uint32_t framesEdited = 0;
  uint64_t roundedPixels = 0, nearestPixels = 0;
};

struct ImportReport {
  std::vector<SourceOutcome> sources;  // in the manifest's order
  bool interrupted = false;
  double seconds = 0;
};

// Runs the import. Throws UsageError (MOD_DIR is, or lies inside, the game
// folder or PNG_DIR) or FatalError (a damaged manifest, a MOD_DIR that
// cannot be written, no space left).
ImportReport runImport(const PluginSet& plugins, const ImportOptions& options);

}  // namespace plughost::roundtrip
