// plughost: a command-line host for the input plugins. It loads the plugins
// from a folder, offers files to them as the viewer does, and turns every
// picture in a folder of game files into PNG files.
#include <CLI/CLI.hpp>
#include <iostream>
#include <thread>

#include "commands.h"
#include "convert.h"
#include "errors.h"
#include "extract.h"
#include "launch.h"
#include "orva_version.h"
#include "os.h"
#include "path_option.h"
#include "paths.h"
#include "picture.h"
#include "samples.h"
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
fs::path defaultPluginDir(const char* argv0) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) self = fs::absolute(pathFromText(argv0), ec);
  const fs::path beside = self.parent_path() / "plugins";
  if (fs::is_directory(beside, ec)) return beside;
  const fs::path above = self.parent_path().parent_path();
  const fs::path installed = above / ORVA_INSTALL_PLUGIN_DIR;
  if (fs::is_directory(installed, ec)) return installed;
  return above / "plugins";
}

// A size such as 500M, 20G or 1048576.
uint64_t parseSize(const std::string& text) {
  size_t used = 0;
  const unsigned long long value = std::stoull(text, &used);
  const std::string unit = asciiLower(text.substr(used));
  uint64_t scale = 1;
  if (unit == "k" || unit == "kib")
    scale = uint64_t{1} << 10;
  else if (unit == "m" || unit == "mib")
    scale = uint64_t{1} << 20;
  else if (unit == "g" || unit == "gib")
    scale = uint64_t{1} << 30;
  else if (unit == "t" || unit == "tib")
    scale = uint64_t{1} << 40;
  else if (!unit.empty())
    throw CLI::ValidationError("--max-output", "a size such as 800M or 20G");
  if (value > UINT64_MAX / scale) throw CLI::ValidationError("--max-output", "too large");
  return value * scale;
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

  auto* pluginsCmd = app.add_subcommand("plugins", "each plugin found: file, naming form, extension text, About text");

  std::vector<fs::path> probePaths;
  auto* probeCmd = app.add_subcommand("probe", "which plugin takes each file, and what it reports");
  addPathOption(probeCmd, "files", probePaths, "files to probe")->required();

  fs::path listPath;
  auto* listCmd = app.add_subcommand("list", "index, name and size of every member of an archive (TSV with a header)");
  addPathOption(listCmd, "archive", listPath, "the archive")->required();

  ExtractOptions extract;
  bool extractQuiet = false;
  std::string extractMax;
  auto* extractCmd = app.add_subcommand("extract", "write the members of an archive as files");
  addPathOption(extractCmd, "archive", extract.archive, "the archive")->required();
  addPathOption(extractCmd, "-o,--output", extract.output, "output folder");
  extractCmd->add_option("--match", extract.match,
                         "only members whose path matches this glob (*, ?, [...]; '/' between folders; case "
                         "ignored); a pattern without '/' is also tried on the member's own name");
  extractCmd->add_flag("--overwrite", extract.overwrite,
                       "replace files that exist from before that plughost did not write");
  extractCmd->add_flag("--force", extract.force, "extract again, even what manifest.json shows done");
  extractCmd->add_option("--max-output", extractMax,
                         "the most bytes to write, such as 800M or 20G (default: 4 x the archive's bytes + 1 GiB)");
  extractCmd->add_flag("-q,--quiet", extractQuiet, "no summary");

  ConvertOptions convert;
  convert.jobs = std::max(1u, std::thread::hardware_concurrency());
  bool quiet = false;
  std::string convertMax;
  auto* convertCmd = app.add_subcommand(
      "convert",
      "every picture in the files and folders given, and in the archives among them, as PNG, with index.html and "
      "manifest.json; a run again into the same folder does only what changed or was not finished");
  addPathOption(convertCmd, "paths", convert.inputs, "files and folders (several: each keeps its name as a folder)")
      ->required();
  addPathOption(convertCmd, "-o,--output", convert.output, "output folder");
  convertCmd->add_option("-j,--jobs", convert.jobs, "parallel conversions (default: the number of cores)")
      ->check(CLI::Range(1u, 1024u));
  convertCmd->add_option("--match", convert.match,
                         "only files and members whose path matches this glob (*, ?, [...]; '/' between folders; "
                         "case ignored); a pattern without '/' is also tried on the own name; archives are always "
                         "entered");
  convertCmd->add_option("--png-level", convert.pngLevel, "zlib level of the PNG files, 0 to 9")
      ->check(CLI::Range(0, 9))
      ->capture_default_str();
  convertCmd->add_flag("--opaque", convert.opaque,
                       "no transparency: palette entry 0 of palimage sprites and tilesheet kind-2 frames stays "
                       "opaque (by default it is transparent; dibimage bitmaps are never made transparent unless "
                       "--key-colour asks)");
  std::string keyColour;
  convertCmd->add_option("--key-colour", keyColour,
                         "RRGGBB: pixels of exactly this colour become transparent in RGB frames (written as RGBA), "
                         "e.g. 000000 for the uncovered pixels of 5-6-5 span frames");
  convertCmd->add_flag("--animate", convert.animate,
                       "for every source of more than one frame, <source>.apng.png: an animated PNG of its frames "
                       "on a canvas of the largest frame, looping");
  convertCmd->add_option("--fps", convert.fps, "frames per second of the animations")
      ->check(CLI::Range(1u, 65535u))
      ->capture_default_str();
  convertCmd->add_flag("--sheet", convert.sheet,
                       "for every source of more than one frame, <source>.sheet.png with all frames in a grid and "
                       "<source>.sheet.json, its atlas (JSON hash)");
  convertCmd->add_flag("--palette", convert.palette,
                       "for every distinct palette of the indexed frames, palettes/<key>.gpl (GIMP palette) and "
                       "palettes/<key>.png (16 x 16 swatch), once each; the manifest links each frame to its key");
  convertCmd->add_flag("--overwrite", convert.overwrite,
                       "replace files that exist from before that plughost did not write");
  convertCmd->add_flag("--force", convert.force, "convert everything again, even what manifest.json shows done");
  convertCmd->add_option("--max-output", convertMax,
                         "the most bytes to write, such as 800M or 20G (default: 4 x the inputs' bytes + 1 GiB)");
  convertCmd->add_flag("-v,--verbose", convert.verbose, "say what a folder walk leaves out (FIFOs, devices, ...)");
  convertCmd->add_flag("-q,--quiet", quiet, "no progress line and no summary");

  fs::path samplesDir;
  bool samplesForce = false;
  auto* samplesCmd = app.add_subcommand("samples", "write a small game folder that shows every format");
  addPathOption(samplesCmd, "folder", samplesDir, "where to write it (a new or empty folder)")->required();
  samplesCmd->add_flag("--force", samplesForce,
                       "write into a folder that is not empty (files of the same name are replaced)");

  try {
    app.parse(argc, argv);
    if (!extractMax.empty()) extract.maxOutput = parseSize(extractMax);
    if (!convertMax.empty()) convert.maxOutput = parseSize(convertMax);
    if (!keyColour.empty() && !(convert.keyColour = pictures::parseKeyColour(keyColour)))
      throw CLI::ValidationError("--key-colour", "six hex digits, such as 000000 or ff00ff");
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  } catch (const std::exception&) {
    std::cerr << "plughost: --max-output takes a size such as 800M or 20G\n";
    return kExitUsage;
  }

  if (samplesCmd->parsed()) {
    std::error_code ec;
    if (fs::exists(samplesDir, ec) && !(fs::is_directory(samplesDir, ec) && fs::is_empty(samplesDir, ec)) &&
        !samplesForce) {
      std::cerr << "plughost: " << printable(pathText(samplesDir))
                << " is not an empty folder; give a new folder, or --force to write into it\n";
      return kExitUsage;
    }
    std::string error;
    const auto written = samples::writeSamples(samplesDir, error);
    if (!error.empty()) {
      std::cerr << "plughost: " << printable(error) << "\n";
      return kExitFatal;
    }
    std::cout << "wrote " << written.size() << " sample files to " << printable(pathText(samplesDir)) << "\n";
    return kExitOk;
  }

  const fs::path dir = pluginDir.empty() ? defaultPluginDir(argv[0]) : pathFromText(pluginDir);
  std::vector<std::string> notes;
  const PluginSet plugins = PluginSet::discover(dir, notes);
  for (const auto& note : notes) std::cerr << "plughost: " << note << "\n";
  if (plugins.empty()) {
    std::cerr << "plughost: no plugins in " << printable(pathText(dir)) << "; give their folder with --plugins\n";
    return kExitUsage;
  }

  try {
    if (pluginsCmd->parsed()) return listPlugins(plugins, json, std::cout);
    if (probeCmd->parsed()) return probeFiles(plugins, probePaths, json, std::cout);
    if (listCmd->parsed()) return listArchive(plugins, listPath, json, std::cout, std::cerr);
    os::installStopHandlers();
    if (extractCmd->parsed()) {
      extract.summary = !extractQuiet;
      extract.json = json;
      return extractArchive(plugins, extract, std::cout, std::cerr);
    }
    if (convertCmd->parsed()) {
      convert.progress = !quiet && !json && os::isTerminal(stderr);
      convert.summary = !quiet;
      convert.json = json;
      return runConvert(plugins, convert, std::cout, std::cerr);
    }
  } catch (const FatalError& e) {
    std::cerr << "plughost: " << e.what() << "\n";
    return kExitFatal;
  } catch (const std::filesystem::filesystem_error& e) {
    std::cerr << "plughost: " << pathProblem("cannot use", e.path1(), e.code()) << "\n";
    return kExitFatal;
  } catch (const std::exception& e) {
    std::cerr << "plughost: " << printable(e.what()) << "\n";
    return kExitFatal;
  }
  return kExitUsage;
}
