// plughost: a command-line host for the input plugins. It loads the plugins
// from a folder, offers files to them as the viewer does, and turns every
// picture in a folder of game files into PNG files.
#include <CLI/CLI.hpp>
#include <iostream>
#include <thread>

#include "commands.h"
#include "convert.h"
#include "launch.h"
#include "orva_version.h"
#include "os.h"
#include "path_option.h"
#include "paths.h"
#include "samples.h"
#include "text_util.h"

namespace fs = std::filesystem;
using namespace plughost;

namespace {

// The plugins folder that goes with the binary: in the Windows bundle,
// plughost.exe with plugins\ beside it; installed, <prefix>/bin/plughost ->
// <prefix>/lib/orva-plugins; in the build tree, <build>/host/plughost -> <build>/plugins.
fs::path defaultPluginDir(const char* argv0) {
  // Asks the system for the running binary first, since argv[0] may be a bare name found through
  // PATH. Where /proc/self/exe cannot be read, argv[0] made absolute is used instead.
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) self = fs::absolute(pathFromText(argv0), ec);
  // For /opt/x/bin/plughost the tries are /opt/x/bin/plugins, then the install folder under
  // /opt/x, then /opt/x/plugins. The last is returned without a check; if it holds no plugins, the
  // caller reports its name.
  const fs::path beside = self.parent_path() / "plugins";
  if (fs::is_directory(beside, ec)) return beside;
  const fs::path above = self.parent_path().parent_path();
  const fs::path installed = above / ORVA_INSTALL_PLUGIN_DIR;
  if (fs::is_directory(installed, ec)) return installed;
  return above / "plugins";
}

}  // namespace

// Works in a fixed order: declare the options, parse, handle "samples", load the plugins, then run
// the one chosen command. The option variables are bound by reference, so they hold their final
// values only after parse() and must outlive it.
int plughost::runCommandLine(int argc, char** argv) {
  CLI::App app{"plughost " ORVA_VERSION_TEXT
               " - drives the Orva input plugins: lists them, probes files, lists and extracts archives, and "
               "converts every picture in files and folders to PNG"};
  app.set_version_flag("--version", "plughost " ORVA_VERSION_TEXT);
  // Options start with '-' on every system: "/x" is a path, also on Windows.
  app.allow_windows_style_options(false);
  // Exactly one command must be given. These settings come before the add_subcommand calls because
  // a subcommand copies them from its parent when it is created.
  app.require_subcommand(1);
  // An option that a command does not know is passed up to the main program, so --plugins may also
  // stand after the command's name.
  app.fallthrough();
  std::string pluginDir;
  app.add_option("--plugins", pluginDir, "folder of the plugins (default: the plugins folder beside plughost)");

  auto* pluginsCmd = app.add_subcommand("plugins", "each plugin found: file, naming form, extension text, About text");

  std::vector<fs::path> probePaths;
  auto* probeCmd = app.add_subcommand("probe", "which plugin takes each file, and what it reports");
  addPathOption(probeCmd, "files", probePaths, "files to probe")->required();

  fs::path listPath;
  auto* listCmd = app.add_subcommand("list", "index, name and size of every member of an archive");
  addPathOption(listCmd, "archive", listPath, "the archive")->required();

  ExtractOptions extract;
  bool extractQuiet = false;
  auto* extractCmd = app.add_subcommand("extract", "write the members of an archive as files");
  addPathOption(extractCmd, "archive", extract.archive, "the archive")->required();
  addPathOption(extractCmd, "-o,--output", extract.output, "output folder");
  extractCmd->add_option("--match", extract.match, "only members whose name matches this glob (case ignored)");
  extractCmd->add_flag("--overwrite", extract.overwrite,
                       "replace files that exist from before (never between members)");
  extractCmd->add_flag("-q,--quiet", extractQuiet, "no summary");

  ConvertOptions convert;
  // hardware_concurrency() may return 0 when the number of cores is unknown, and at least one job
  // is needed.
  convert.jobs = std::max(1u, std::thread::hardware_concurrency());
  bool quiet = false;
  auto* convertCmd = app.add_subcommand(
      "convert",
      "every picture in the files and folders given, and in the archives among them, as PNG, with index.html");
  addPathOption(convertCmd, "paths", convert.inputs, "files and folders")->required();
  addPathOption(convertCmd, "-o,--output", convert.output, "output folder");
  // A value outside 1 to 1024 is rejected during parsing, before any plugin is loaded.
  convertCmd->add_option("-j,--jobs", convert.jobs, "parallel conversions (default: the number of cores)")
      ->check(CLI::Range(1u, 1024u));
  convertCmd->add_option("--match", convert.match,
                         "only files and members whose name matches this glob (case ignored); archives are always "
                         "entered");
  convertCmd->add_option("--png-level", convert.pngLevel, "zlib level of the PNG files, 0 to 9")
      ->check(CLI::Range(0, 9))
      ->capture_default_str();
  convertCmd->add_flag("--overwrite", convert.overwrite,
                       "replace files that exist from before (never between pictures)");
  convertCmd->add_flag("-q,--quiet", quiet, "no progress line and no summary");

  fs::path samplesDir;
  auto* samplesCmd = app.add_subcommand("samples", "write a small game folder that shows every format");
  addPathOption(samplesCmd, "folder", samplesDir, "where to write it")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version also arrive here as exceptions. exit() prints the fitting text and
    // returns 0 for those two, which counts as success; every real parse error becomes the usage
    // code.
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }

  // Handled before the plugins are looked for, so samples can be written where there is no plugins
  // folder.
  if (samplesCmd->parsed()) {
    std::string error;
    const auto written = writeSamples(samplesDir, error);
    // The error text is the sign of failure, not the number of files written.
    if (!error.empty()) {
      std::cerr << "plughost samples: " << error << "\n";
      return kExitFailed;
    }
    std::cout << "wrote " << written.size() << " sample files to " << printable(pathText(samplesDir)) << "\n";
    return kExitOk;
  }

  // Left empty when --plugins is absent, which selects the search around the binary.
  const fs::path dir = pluginDir.empty() ? defaultPluginDir(argv[0]) : pathFromText(pluginDir);
  std::vector<std::string> notes;
  const PluginSet plugins = PluginSet::discover(dir, notes);
  // Notes from the search are only printed; the run goes on as long as some plugin was found.
  for (const auto& note : notes) std::cerr << "plughost: " << note << "\n";
  if (plugins.empty()) {
    std::cerr << "plughost: no plugins in " << printable(pathText(dir)) << " (give the folder with --plugins)\n";
    return kExitUsage;
  }

  // Exceptions from a command end here as a message and a failure code instead of terminating the
  // process.
  try {
    if (pluginsCmd->parsed()) return listPlugins(plugins, std::cout);
    if (probeCmd->parsed()) return probeFiles(plugins, probePaths, std::cout, std::cerr);
    if (listCmd->parsed()) return listArchive(plugins, listPath, std::cout, std::cerr);
    if (extractCmd->parsed()) {
      // The options struct says whether to print a summary, while the command line says whether to
      // be quiet, hence the inversion.
      extract.summary = !extractQuiet;
      return extractArchive(plugins, extract, std::cout, std::cerr);
    }
    if (convertCmd->parsed()) {
      // The progress line is for a person watching, so it is turned off when stderr goes to a file
      // or a pipe, even without --quiet.
      convert.progress = !quiet && os::isTerminal(stderr);
      convert.summary = !quiet;
      const ConvertReport report = runConvert(plugins, convert);
      // Printed even with --quiet, which silences only the progress line and the summary.
      printFailures(report.failures, std::cerr);
      if (convert.summary) printSummary(report, std::cout);
      // One failed item is enough for the failure code, even if all other pictures were written.
      return report.failures.empty() ? kExitOk : kExitFailed;
    }
  } catch (const std::exception& e) {
    std::cerr << "plughost: " << printable(e.what()) << "\n";
    return kExitFailed;
  } catch (...) {
    std::cerr << "plughost: an unknown exception\n";
    return kExitFailed;
  }
  // The parser insists on a command and each one returns above, so this only gives the function a
  // value on its last path.
  return kExitUsage;
}
