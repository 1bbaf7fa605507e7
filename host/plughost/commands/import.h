// plughost import: the thin command over the round trip (roundtrip/): runs
// it and prints what it did as lines for people or JSON lines.
#pragma once

#include <ostream>

#include "import_run.h"
#include "plugin_set.h"

namespace plughost {

// The exit code: 0 done, 1 some sources failed, 2 MOD_DIR in the wrong
// place, 3 fatal (a damaged or foreign manifest, MOD_DIR not writable), 130
// interrupted.
int runImportCommand(const PluginSet& plugins, const roundtrip::ImportOptions& options, bool json, bool summary,
                     std::ostream& out, std::ostream& err);

}  // namespace plughost
