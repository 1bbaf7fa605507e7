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

#include "import_plan.h"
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

// The stages of runImport for a command that keeps MOD_DIR open between
// imports (watch). PNG_DIR's plan, with MOD_DIR's place checked; throws as
// runImport does.
class ConfinedFiles;
class ModFolder;
ImportPlan planImport(const ImportOptions& options, const ConfinedFiles& pngDir);
// The whole import into a MOD_DIR that is open (its lock held).
ImportReport importInto(const PluginSet& plugins, const ImportOptions& options, const ImportPlan& plan,
                        const ConfinedFiles& pngDir, ModFolder& mod);
// Some sources of the plan (by index) imported again into the open MOD_DIR,
// through the same rebuilders and checks, one outcome each in the order
// given. Unlike a whole import, a source whose rebuild fails keeps the file
// MOD_DIR has (an earlier good rebuild goes on being the game's), and a
// source with no edit left gets the game's file also under --changed-only.
std::vector<SourceOutcome> importSources(const PluginSet& plugins, const ImportOptions& options, const ImportPlan& plan,
                                         const ConfinedFiles& pngDir, ModFolder& mod, const std::vector<size_t>& which);

}  // namespace plughost::roundtrip
