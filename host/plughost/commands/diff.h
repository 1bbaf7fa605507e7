// plughost diff: the thin command over versions/: two versions compared,
// the changes printed as lines or JSON lines, and the report page written
// when asked.
#pragma once

#include <filesystem>
#include <ostream>

#include "diff_run.h"
#include "plugin_set.h"

namespace plughost {

struct DiffCommandOptions {
  versions::DiffOptions diff;
  std::filesystem::path report;  // -o; empty: none
  bool json = false;
  bool summary = true;
};

// Exit codes as diff(1) has them: 0 the same, 1 differences, (2 usage, 3
// fatal: thrown).
int runDiffCommand(const PluginSet& plugins, const DiffCommandOptions& options, std::ostream& out, std::ostream& err);

}  // namespace plughost
