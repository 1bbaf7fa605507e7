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

#include "import_report.h"
#include "plugin_set.h"

namespace plughost::roundtrip {

struct ImportOptions {
  std::filesystem::path pngDir;
  std::filesystem::path modDir;
  std::optional<std::filesystem::path> game;  // where the convert's single input lies now
  bool changedOnly = false;                   // only the rebuilt files: a patch folder
  bool nearest = false;                       // colours the format cannot hold take the nearest it can
  bool force = false;                         // replace files plughost did not write
  bool verbose = false;                       // a line for every file written
  bool progress = false;                      // a progress line on standard error
  unsigned jobs = 1;
};

// Runs the import. Throws UsageError (MOD_DIR is, or lies inside, the game
// folder or PNG_DIR) or FatalError (a damaged manifest, a MOD_DIR that
// cannot be written, no space left).
ImportReport runImport(const PluginSet& plugins, const ImportOptions& options);

}  // namespace plughost::roundtrip
