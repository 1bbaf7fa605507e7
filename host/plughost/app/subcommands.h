// The table of plughost's subcommands: each declares its options on the
// command line and says how it runs once they are read.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

#include "plugin_set.h"

namespace plughost {

struct Subcommand {
  CLI::App* cli = nullptr;   // its options, on the command line's parser
  bool needsPlugins = true;  // false: runs without loading any plugin
  bool stoppable = false;    // a stop signal winds it down (it writes files)
  // Checks what CLI11 cannot (sizes, colours); throws CLI::ValidationError.
  std::function<void()> check;
  std::function<int(const PluginSet& plugins, bool json)> run;
};

// Every subcommand, added to app in the order --help lists them.
std::vector<Subcommand> addSubcommands(CLI::App& app);
// Their names, from the same table.
std::vector<std::string> subcommandNames();

}  // namespace plughost
