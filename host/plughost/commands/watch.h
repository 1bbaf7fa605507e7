// plughost watch: the thin command over the watch loop (watch/): an import,
// then MOD_DIR rebuilt source by source as edited PNG files are saved, until
// Ctrl-C.
#pragma once

#include <ostream>

#include "plugin_set.h"
#include "watch_loop.h"

namespace plughost {

// The exit code: 130 when stopped (its usual end), 2 MOD_DIR in the wrong
// place, 3 fatal (MOD_DIR held by another import or watch, a damaged
// manifest, PNG_DIR that cannot be watched).
int runWatchCommand(const PluginSet& plugins, const watch::WatchOptions& options, std::ostream& out, std::ostream& err);

}  // namespace plughost
