// The subcommands of plughost that look without writing: plugins, probe, list.
#pragma once

#include <filesystem>
#include <ostream>
#include <vector>

#include "plugin_set.h"

namespace plughost {

int listPlugins(const PluginSet& plugins, bool json, std::ostream& out);
int probeFiles(const PluginSet& plugins, const std::vector<std::filesystem::path>& files, bool json, std::ostream& out);
// TSV with a header line, or JSON lines.
int listArchive(const PluginSet& plugins, const std::filesystem::path& archive, bool json, std::ostream& out,
                std::ostream& err);

}  // namespace plughost
