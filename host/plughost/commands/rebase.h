// plughost rebase: a convert of a game's new version into a folder of its
// own, with the settings of a convert of the old version and the modder's
// edits in it carried over (versions/rebase_plan.h); what could not be
// carried is kept as <frame>.mine.png beside the new frame, a conflict.
#pragma once

#include <filesystem>
#include <ostream>

#include "plugin_set.h"

namespace plughost {

struct RebaseOptions {
  std::filesystem::path pngDir;  // the old version's convert, with the edits
  std::filesystem::path onto;    // the new version
  std::filesystem::path output;  // -o
  unsigned jobs = 1;
  bool json = false;
  bool summary = true;
};

// Exit 0: every edit carried; 1: conflicts (or failures of the convert);
// throws FatalError before the run for a folder it cannot take.
int runRebase(const PluginSet& plugins, const RebaseOptions& options, std::ostream& out, std::ostream& err);

}  // namespace plughost
