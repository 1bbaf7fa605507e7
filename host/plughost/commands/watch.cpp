/*
 * Passes its arguments unchanged to watch::runWatch and returns that call's exit code.
 */
#include "watch.h"

namespace plughost {

int runWatchCommand(const PluginSet& plugins, const watch::WatchOptions& options, std::ostream& out,
                    std::ostream& err) {
  return watch::runWatch(plugins, options, out, err);
}

}  // namespace plughost
