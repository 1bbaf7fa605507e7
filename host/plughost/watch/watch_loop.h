// plughost watch: an import, then MOD_DIR kept up to date while the modder
// edits. The loop is a chain of stages: change events of PNG_DIR -> the
// source each file belongs to -> the burst settled (settle.h) -> the files
// complete (a PNG ends with its IEND chunk) -> PNG_DIR free of any convert
// (its lock, held while the source is read) -> the source imported again
// into MOD_DIR, held open (and locked) the whole time -> one line.
#pragma once

#include <chrono>
#include <ostream>

#include "import_run.h"
#include "plugin_set.h"

namespace plughost::watch {

// Long enough for an editor's save of several steps (writes, a move over
// the file, a touch of its times) to be one burst on a slow disk, short
// enough that the game has the edit before the modder has switched to it.
inline constexpr std::chrono::milliseconds kDefaultSettle{500};

struct WatchOptions {
  roundtrip::ImportOptions import;
  std::chrono::milliseconds settle = kDefaultSettle;
  bool json = false;
  bool quiet = false;
};

// Runs until a stop signal: 130 then; throws FatalError (MOD_DIR held by
// another run, PNG_DIR not watchable) or UsageError as import does.
int runWatch(const PluginSet& plugins, const WatchOptions& options, std::ostream& out, std::ostream& err);

}  // namespace plughost::watch
