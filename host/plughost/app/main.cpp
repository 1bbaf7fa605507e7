// plughost: a command-line host for the input plugins. It loads the plugins
// from a folder, offers files to them as the viewer does, and turns every
// picture in a folder of game files into PNG files.
#include <CLI/CLI.hpp>
#include <iostream>

#include "errors.h"
#include "json.h"
#include "launch.h"
#include "orva_version.h"
#include "os.h"
#include "paths.h"
#include "plugin_folder.h"
#include "subcommands.h"
#include "text_util.h"

namespace fs = std::filesystem;
using namespace plughost;

namespace {

const char* kExitCodes =
    "Exit codes: 0 everything done; 1 some files, members or frames failed (listed on standard error); "
    "2 a usage error; 3 fatal: the output cannot be written, no space is left, the output budget is used up, or "
    "an input does not exist; 130 interrupted (SIGINT or SIGTERM): what was finished is kept, run the same command "
    "again to finish.";

// The plugins folder that goes with the binary: in the Windows bundle,
// plughost.exe with plugins\ beside it; installed, <prefix>/bin/plughost ->
// <prefix>/lib/orva-plugins; in the build tree, <build>/host/plughost -> <build>/plugins.
fs::path defaultPluginDir(const char* argv0) { return pluginFolderFor(os::ownFile(argv0).parent_path()); }

// The plugins of the folder given or the default one; notes on standard error.
// Empty (and said) when there are none.
PluginSet loadPlugins(const std::string& given, const char* argv0) {
  const fs::path dir = given.empty() ? defaultPluginDir(argv0) : pathFromText(given);
  std::vector<std::string> notes;
  PluginSet plugins = PluginSet::discover(dir, notes);
  for (const auto& note : notes) std::cerr << "plughost: " << note << "\n";
  if (plugins.empty())
    std::cerr << "plughost: no plugins in " << printable(pathText(dir)) << "; give their folder with --plugins\n";
  return plugins;
}

// A problem that ends the run before or instead of its work: one plain line
// on standard error and, with --json, one error line on standard output, so
// that a reader of the lines always learns how the run ended.
int jsonEnd(const std::string& message, int exitCode, bool json) {
  if (json)
    std::cout << json::Object().add("type", "error").add("message", message).add("exit", exitCode).str() << "\n"
              << std::flush;
  return exitCode;
}

int sayEnd(const std::string& message, int exitCode, bool json) {
  std::cerr << "plughost: " << message << "\n";
  return jsonEnd(message, exitCode, json);
}

// Runs the subcommand; what stops it early is said on standard error as fatal.
int runGuarded(const Subcommand& command, const PluginSet& plugins, bool json) {
  try {
    if (command.stoppable) os::installStopHandlers();
    return command.run(plugins, json);
  } catch (const UsageError& e) {
    return sayEnd(e.what(), kExitUsage, json);
  } catch (const FatalError& e) {
    return sayEnd(e.what(), kExitFatal, json);
  } catch (const std::filesystem::filesystem_error& e) {
    return sayEnd(pathProblem("cannot use", e.path1(), e.code()), kExitFatal, json);
  } catch (const std::exception& e) {
    return sayEnd(printable(e.what()), kExitFatal, json);
  }
}

// --json is known before the parse is: a usage error may stop the parse first.
bool asksJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--json") return true;
  return false;
}

}  // namespace

int plughost::runCommandLine(int argc, char** argv) {
  CLI::App app{"plughost " ORVA_VERSION_TEXT
               " - drives the Orva input plugins: lists them, probes files, lists and extracts archives, and "
               "converts every picture in files and folders to PNG"};
  app.footer(std::string(kDroppedHelp) + "\n\n" + kExitCodes);
  app.set_version_flag("--version", "plughost " ORVA_VERSION_TEXT);
  // Options start with '-' on every system: "/x" is a path, also on Windows.
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  app.fallthrough();
  std::string pluginDir;
  bool json = false;
  app.add_option("--plugins", pluginDir, "folder of the plugins (default: the plugins folder beside plughost)");
  app.add_flag("--json", json, "JSON lines on standard output (one object a line; see the README)");
  const std::vector<Subcommand> commands = addSubcommands(app);

  const Subcommand* chosen = nullptr;
  try {
    app.parse(argc, argv);
    for (const Subcommand& c : commands)
      if (c.cli->parsed()) chosen = &c;
    if (chosen != nullptr && chosen->check) chosen->check();
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    if (code == 0) return kExitOk;
    return jsonEnd(e.what(), kExitUsage, asksJson(argc, argv));  // said on standard error by CLI11
  } catch (const std::exception&) {
    return sayEnd("--max-output takes a size such as 800M or 20G", kExitUsage, asksJson(argc, argv));
  }
  if (chosen == nullptr) return jsonEnd("no subcommand", kExitUsage, json);
  if (!chosen->needsPlugins) return runGuarded(*chosen, PluginSet{}, json);
  const PluginSet plugins = loadPlugins(pluginDir, argv[0]);
  if (plugins.empty()) return jsonEnd("no plugins", kExitUsage, json);
  return runGuarded(*chosen, plugins, json);
}
