// The subcommands of plughost other than convert.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "plugin_set.h"

namespace plughost {

// Exit codes: 0 everything done, 1 something failed, 2 a usage error.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

int listPlugins(const PluginSet& plugins, std::ostream& out);
int probeFiles(const PluginSet& plugins, const std::vector<std::filesystem::path>& files, std::ostream& out,
               std::ostream& err);
int listArchive(const PluginSet& plugins, const std::filesystem::path& archive, std::ostream& out, std::ostream& err);

struct ExtractOptions {
  std::filesystem::path archive;
  std::filesystem::path output = "extracted";
  std::string match;
  bool overwrite = false;
  bool summary = true;
};
int extractArchive(const PluginSet& plugins, const ExtractOptions& options, std::ostream& out, std::ostream& err);

}  // namespace plughost
