// plughost snapshot: a version's record (versions/snapshot_file.h) written
// to one file, for diff to compare against once the version is gone.
#pragma once

#include <filesystem>
#include <ostream>

#include "plugin_set.h"

namespace plughost {

struct SnapshotOptions {
  std::filesystem::path game, output;
  unsigned jobs = 1;
  bool json = false;
  bool summary = true;
};

int runSnapshotCommand(const PluginSet& plugins, const SnapshotOptions& options, std::ostream& out, std::ostream& err);

}  // namespace plughost
