/*
 * Builds plughost's command line: each add function registers one subcommand with its options on
 * the CLI11 parser and returns a Subcommand that knows how to run it. Option values land in a heap
 * object that the function shares with its callbacks. Parsing fills that object; then check, where
 * there is one, turns typed text into values; last, run adds what it learns from its own
 * arguments, such as --json, and calls the command. The order matters, as run relies on the values
 * that the parse and check have left. What run returns becomes the exit code of the command line.
 */
#include "subcommands.h"

#include <iostream>
#include <memory>

#include "convert.h"
#include "diff.h"
#include "extract.h"
#include "formats.h"
#include "import.h"
#include "os.h"
#include "path_option.h"
#include "picture.h"
#include "probing.h"
#include "rebase.h"
#include "sample_folder.h"
#include "snapshot.h"
#include "text_util.h"
#include "watch.h"

namespace plughost {

namespace fs = std::filesystem;

namespace {

// -j of every command that runs in parallel: what runs in parallel, at most
// 1024 at once, by default as many as the processors this run may use.
void addJobsOption(CLI::App* cli, unsigned& jobs, const std::string& what) {
  // Set before the option is declared, because capture_default_str copies the current value into
  // the help text; set later, --help would show whatever jobs held before.
  jobs = os::processorsAvailable();
  cli->add_option("-j,--jobs", jobs, "parallel " + what + " (default: the processors this run may use)")
      ->capture_default_str()
      ->check(CLI::Range(1u, 1024u));
}

// A size such as 500M, 20G or 1048576: digits first (std::stoull alone would
// take " 5M" and "-1", the latter as a huge number), then an optional unit.
// Zero is refused too: it would read as "no limit" where none is meant.
uint64_t parseSize(const std::string& text) {
  // A ValidationError is a CLI::ParseError, so runCommandLine catches it like an error of the
  // parse itself and ends with kExitUsage.
  const auto bad = [] { return CLI::ValidationError("--max-output", "a size such as 800M or 20G"); };
  size_t used = 0;
  while (used < text.size() && text[used] >= '0' && text[used] <= '9') ++used;
  // Empty text ends here too, as do " 5M" and "-1", whose first character is no digit.
  if (used == 0) throw bad();
  uint64_t value = 0;
  for (size_t i = 0; i < used; ++i) {
    // A value that passes can take one more digit: value * 10 + 9 is at most UINT64_MAX. The test
    // has to come before the multiplication, as unsigned overflow wraps round silently and would
    // let a huge number through as a small one.
    if (value > (UINT64_MAX - 9) / 10) throw CLI::ValidationError("--max-output", "too large");
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  // The whole rest must be a unit, in either case: "20G", "20g" and "20GiB" mean the same, while
  // "1.5G" leaves ".5g" and "20GB" leaves "gb", and both are refused.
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
    throw bad();
  // The digits are tested before the unit is applied, so "0G" and "000" are caught as well.
  if (value == 0) throw CLI::ValidationError("--max-output", "must be more than 0");
  // Dividing avoids the very overflow it tests for. With T the scale is 2^40 and the limit
  // 16777215, so 16777215T passes and 16777216T, which would be 2^64, does not. An ordinary 20G
  // gives 20 * 2^30 = 21474836480.
  if (value > UINT64_MAX / scale) throw CLI::ValidationError("--max-output", "too large");
  return value * scale;
}

// Needs no shared state, as run works from its two arguments alone. needsPlugins keeps its default
// of true, so when no plugin is found runCommandLine ends with a usage error and run is not
// called.
Subcommand addPlugins(CLI::App& app) {
  Subcommand c;
  c.cli = app.add_subcommand("plugins", "each plugin found: file, naming form, extension text, About text");
  c.run = [](const PluginSet& plugins, bool json) { return listPlugins(plugins, json, std::cout); };
  return c;
}

Subcommand addProbe(CLI::App& app) {
  // The parser's callback holds a plain reference to this vector and writes to it long after
  // addProbe has returned. The shared_ptr captured by run keeps the vector alive, and copies of
  // the Subcommand, such as the one made for the table, still share it. A local variable here
  // would leave the callback with a dangling reference. The other commands with options follow the
  // same pattern.
  auto paths = std::make_shared<std::vector<fs::path>>();
  Subcommand c;
  c.cli = app.add_subcommand("probe", "which plugin takes each file, and what it reports");
  addPathOption(c.cli, "files", *paths, "files to probe")->required();
  c.run = [paths](const PluginSet& plugins, bool json) { return probeFiles(plugins, *paths, json, std::cout); };
  return c;
}

Subcommand addList(CLI::App& app) {
  auto path = std::make_shared<fs::path>();
  Subcommand c;
  c.cli = app.add_subcommand("list", "index, name and size of every member of an archive (TSV with a header)");
  addPathOption(c.cli, "archive", *path, "the archive")->required();
  c.run = [path](const PluginSet& plugins, bool json) {
    return listArchive(plugins, *path, json, std::cout, std::cerr);
  };
  return c;
}

struct ExtractArgs {
  ExtractOptions options;
  bool quiet = false;
  // The size as typed, empty when the option is not given; check parses it into options.maxOutput
  // and otherwise leaves that field at its default.
  std::string maxOutput;
};

Subcommand addExtract(CLI::App& app) {
  auto a = std::make_shared<ExtractArgs>();
  Subcommand c;
  c.cli = app.add_subcommand("extract", "write the members of an archive as files");
  // Makes runGuarded install the stop handlers before it calls run.
  c.stoppable = true;
  addPathOption(c.cli, "archive", a->options.archive, "the archive")->required();
  addPathOption(c.cli, "-o,--output", a->options.output, "output folder");
  c.cli->add_option("--match", a->options.match,
                    "only members whose path matches this glob (*, ?, [...]; '/' between folders; case "
                    "ignored); a pattern without '/' is also tried on the member's own name");
  c.cli->add_flag("--overwrite", a->options.overwrite,
                  "replace files that exist from before that plughost did not write");
  c.cli->add_flag("--force", a->options.force, "extract again, even what manifest.json shows done");
  c.cli->add_option("--max-output", a->maxOutput,
                    "the most bytes to write, such as 800M or 20G (default: 4 x the archive's bytes + 1 GiB)");
  c.cli->add_flag("-q,--quiet", a->quiet, "no summary");
  // Called by runCommandLine after the parse but before any plugin is loaded, so a bad size is
  // reported as a usage error without that work being done.
  c.check = [a] {
    if (!a->maxOutput.empty()) a->options.maxOutput = parseSize(a->maxOutput);
  };
  c.run = [a](const PluginSet& plugins, bool json) {
    // --json belongs to the main parser, not to this command, so its value arrives as an argument
    // of run and is stored only now.
    a->options.summary = !a->quiet;
    a->options.json = json;
    return extractArchive(plugins, a->options, std::cout, std::cerr);
  };
  return c;
}

struct ConvertArgs {
  ConvertOptions options;
  bool quiet = false;
  std::string maxOutput;
  // The colour as typed; check turns it into options.keyColour, which stays at its default when
  // this is empty.
  std::string keyColour;
};

// The options of how the pictures are made: level, transparency and the derived files.
void addPictureOptions(CLI::App* cli, ConvertArgs& a) {
  // The level, --opaque and --key-colour go into the picture settings in convert.cpp, so changing
  // one on a finished run redoes every source. The options from --animate down go into a key made
  // for each source and touch only the sources they apply to.
  cli->add_option("--png-level", a.options.pngLevel, "zlib level of the PNG files, 0 to 9")
      ->check(CLI::Range(0, 9))
      ->capture_default_str();
  cli->add_flag("--opaque", a.options.opaque, std::string("no transparency: ") + formats::kIndexZeroTransparentWords);
  cli->add_option("--key-colour", a.keyColour,
                  "RRGGBB: pixels of exactly this colour become transparent in RGB frames (written as RGBA), "
                  "e.g. 000000 for the uncovered pixels of 5-6-5 span frames");
  cli->add_flag("--animate", a.options.animate,
                "for every source of more than one frame, <source>.apng.png: an animated PNG of its frames "
                "on a canvas of the largest frame, looping");
  // Part of the key of every multi-frame source, with or without --animate: at 12 frames per
  // second with --animate and --sheet the key reads "fps=12;animate;sheet". A new rate therefore
  // redoes those sources and leaves single frames alone.
  cli->add_option("--fps", a.options.fps, "frames per second of the animations")
      ->check(CLI::Range(1u, 65535u))
      ->capture_default_str();
  cli->add_flag("--sheet", a.options.sheet,
                "for every source of more than one frame, <source>.sheet.png with all frames in a grid and "
                "<source>.sheet.json, its atlas (JSON hash)");
  // Enters the key only of sources that gave an indexed frame, so adding it to a finished run
  // leaves RGB sources as they are.
  cli->add_flag("--palette", a.options.palette,
                "for every distinct palette of the indexed frames, palettes/<key>.gpl (GIMP palette) and "
                "palettes/<key>.png (16 x 16 swatch), once each; the manifest links each frame to its key");
}

Subcommand addConvert(CLI::App& app) {
  auto a = std::make_shared<ConvertArgs>();
  Subcommand c;
  c.stoppable = true;
  c.cli = app.add_subcommand(
      "convert",
      "every picture in the files and folders given, and in the archives among them, as PNG, with index.html and "
      "manifest.json; a run again into the same folder does only what changed or was not finished");
  addPathOption(c.cli, "paths", a->options.inputs, "files and folders (several: each keeps its name as a folder)")
      ->required();
  // Not required, unlike the output of import and rebase: without it options.output keeps its
  // default, which addPathOption shows in the help if it is not empty.
  addPathOption(c.cli, "-o,--output", a->options.output, "output folder");
  addJobsOption(c.cli, a->options.jobs, "conversions");
  c.cli->add_option("--match", a->options.match,
                    "only files and members whose path matches this glob (*, ?, [...]; '/' between folders; "
                    "case ignored); a pattern without '/' is also tried on the own name; archives are always "
                    "entered");
  addPictureOptions(c.cli, *a);
  c.cli->add_flag("--overwrite", a->options.overwrite,
                  "replace files that exist from before that plughost did not write");
  c.cli->add_flag("--force", a->options.force, "convert everything again, even what manifest.json shows done");
  c.cli->add_option("--max-output", a->maxOutput,
                    "the most bytes to write, such as 800M or 20G (default: 4 x the inputs' bytes + 1 GiB)");
  c.cli->add_flag("-v,--verbose", a->options.verbose, "say what a folder walk leaves out (FIFOs, devices, ...)");
  c.cli->add_flag("-q,--quiet", a->quiet, "no progress line and no summary");
  c.check = [a] {
    if (!a->maxOutput.empty()) a->options.maxOutput = parseSize(a->maxOutput);
    // The assignment inside the condition stores the parsed colour and tests it in one step; text
    // that parseKeyColour cannot read becomes a usage error. Without --key-colour the first test
    // fails and nothing is parsed.
    if (!a->keyColour.empty() && !(a->options.keyColour = pictures::parseKeyColour(a->keyColour)))
      throw CLI::ValidationError("--key-colour", "six hex digits, such as 000000 or ff00ff");
  };
  c.run = [a](const PluginSet& plugins, bool json) {
    // The progress line redraws itself with a carriage return and an escape sequence, which would
    // clutter a log file, so it needs a terminal on standard error as well as neither --quiet nor
    // --json.
    a->options.progress = !a->quiet && !json && os::isTerminal(stderr);
    a->options.summary = !a->quiet;
    a->options.json = json;
    return runConvert(plugins, a->options, std::cout, std::cerr);
  };
  return c;
}

struct ImportArgs {
  roundtrip::ImportOptions options;
  // Empty when --game is not given. It is kept apart from options.game so that run can leave that
  // field untouched in this case.
  std::filesystem::path game;
  bool quiet = false;
};

// The options import and watch share: the folders and how edits are taken.
void addImportOptions(CLI::App* cli, ImportArgs& a) {
  // These options write through references into a, so the caller must pass an object that lives
  // until the command has run; addImport and addWatch both keep theirs in a shared_ptr held by
  // run.
  addPathOption(cli, "png-dir", a.options.pngDir, "the output folder of the convert (with its manifest.json)")
      ->required();
  addPathOption(cli, "-o,--output", a.options.modDir, "MOD_DIR: where the game folder is written")->required();
  cli->add_flag("--changed-only", a.options.changedOnly, "only the rebuilt files (a patch folder to hand out)");
  cli->add_flag("--nearest", a.options.nearest,
                "a colour the format cannot hold takes the nearest it can (by default such a colour is refused "
                "with where it is)");
  addPathOption(cli, "--game", a.game, "where the convert's input lies now, when the game folder has moved");
}

Subcommand addImport(CLI::App& app) {
  auto a = std::make_shared<ImportArgs>();
  Subcommand c;
  c.stoppable = true;
  c.cli = app.add_subcommand(
      "import",
      "the PNG files of an earlier convert, edited, written back into the game's own files: MOD_DIR gets the game "
      "folder again, every source with an edited frame rebuilt and every other file copied byte for byte");
  addImportOptions(c.cli, *a);
  c.cli->add_flag("--force", a->options.force, "replace files in MOD_DIR that plughost did not write");
  addJobsOption(c.cli, a->options.jobs, "sources");
  c.cli->add_flag("-v,--verbose", a->options.verbose, "a line for every file rebuilt or copied");
  c.cli->add_flag("-q,--quiet", a->quiet, "no progress line and no summary");
  c.run = [a](const PluginSet& plugins, bool json) {
    if (!a->game.empty()) a->options.game = a->game;
    a->options.progress = !a->quiet && !json && os::isTerminal(stderr);
    return runImportCommand(plugins, a->options, json, !a->quiet, std::cout, std::cerr);
  };
  return c;
}

struct WatchArgs {
  ImportArgs import;
  // count() drops the unit and run reads the number as milliseconds, so kDefaultSettle has to be
  // counted in milliseconds.
  unsigned settleMs = static_cast<unsigned>(watch::kDefaultSettle.count());
};

Subcommand addWatch(CLI::App& app) {
  auto a = std::make_shared<WatchArgs>();
  Subcommand c;
  c.stoppable = true;
  c.cli = app.add_subcommand(
      "watch",
      "import, then wait: each time an edited PNG file of PNG_DIR is saved, the game file it belongs to is rebuilt "
      "in MOD_DIR (one line each); Ctrl-C ends it (exit 130)");
  // The --force and --verbose options of import are not declared for watch, so those two fields
  // keep their defaults here.
  addImportOptions(c.cli, a->import);
  c.cli
      ->add_option("--settle", a->settleMs,
                   "milliseconds a file must be quiet before it is read: a burst of saves is one rebuild")
      ->capture_default_str()
      ->check(CLI::Range(1u, 600000u));
  addJobsOption(c.cli, a->import.options.jobs, "sources of the first import and of a burst");
  c.cli->add_flag("-q,--quiet", a->import.quiet,
                  "no summary of the first import, no line for a save that changed nothing");
  c.run = [a](const PluginSet& plugins, bool json) {
    // Built afresh from a copy of the import options, so the override of the game folder changes
    // this copy and not the parsed arguments.
    watch::WatchOptions options;
    options.import = a->import.options;
    if (!a->import.game.empty()) options.import.game = a->import.game;
    options.settle = std::chrono::milliseconds(a->settleMs);
    options.json = json;
    options.quiet = a->import.quiet;
    return runWatchCommand(plugins, options, std::cout, std::cerr);
  };
  return c;
}

struct DiffArgs {
  DiffCommandOptions options;
  bool quiet = false;
};

Subcommand addDiff(CLI::App& app) {
  auto a = std::make_shared<DiffArgs>();
  Subcommand c;
  c.cli = app.add_subcommand("diff",
                             "what changed between two versions (game folders, two files, or snapshots), down to the "
                             "members and frames; exit 0 the same, 1 differences");
  addPathOption(c.cli, "old", a->options.diff.oldPath, "the old version: a folder, a file or a snapshot")->required();
  addPathOption(c.cli, "new", a->options.diff.newPath, "the new version: a folder, a file or a snapshot")->required();
  addPathOption(c.cli, "-o,--output", a->options.report, "REPORT_DIR: where the report page (index.html) is written");
  c.cli->add_option("--match", a->options.diff.match,
                    "only files and members whose path matches this glob (as for convert); archives are always "
                    "entered");
  addJobsOption(c.cli, a->options.diff.jobs, "comparisons");
  c.cli->add_flag("-q,--quiet", a->quiet, "no summary");
  // The exit code promised in the help, 0 or 1, is whatever runDiffCommand returns; a thrown error
  // is turned into kExitUsage or kExitFatal by runGuarded.
  c.run = [a](const PluginSet& plugins, bool json) {
    a->options.json = json;
    a->options.summary = !a->quiet;
    return runDiffCommand(plugins, a->options, std::cout, std::cerr);
  };
  return c;
}

struct RebaseArgs {
  RebaseOptions options;
  bool quiet = false;
};

// Offers none of convert's picture options, because the new convert takes its settings from the
// one in PNG_DIR. All three paths are required.
Subcommand addRebase(CLI::App& app) {
  auto a = std::make_shared<RebaseArgs>();
  Subcommand c;
  c.stoppable = true;
  c.cli = app.add_subcommand("rebase",
                             "a convert of a game's new version with the settings of PNG_DIR's convert and the edits "
                             "in PNG_DIR carried over; an edit that cannot be carried is kept as <frame>.mine.png "
                             "beside the new frame; exit 1 when there are such conflicts");
  addPathOption(c.cli, "png_dir", a->options.pngDir, "PNG_DIR: a convert of the old version, with the edits")
      ->required();
  addPathOption(c.cli, "--onto", a->options.onto, "NEW_GAME: the new version")->required();
  addPathOption(c.cli, "-o,--output", a->options.output, "NEW_PNG_DIR: the convert of the new version")->required();
  addJobsOption(c.cli, a->options.jobs, "conversions");
  c.cli->add_flag("-q,--quiet", a->quiet, "no summary");
  c.run = [a](const PluginSet& plugins, bool json) {
    a->options.json = json;
    a->options.summary = !a->quiet;
    return runRebase(plugins, a->options, std::cout, std::cerr);
  };
  return c;
}

Subcommand addSnapshot(CLI::App& app) {
  auto a = std::make_shared<SnapshotOptions>();
  // Kept outside SnapshotOptions because it is the reverse of the summary field; run captures both
  // pointers, and dropping either would leave an option writing to freed memory.
  auto quiet = std::make_shared<bool>(false);
  Subcommand c;
  c.cli = app.add_subcommand("snapshot",
                             "a compact record of a version (sizes, colour types, palettes, hashes of bytes and "
                             "pixels of every source, member and frame) that diff takes for OLD or NEW");
  addPathOption(c.cli, "game", a->game, "the game folder (or a file)")->required();
  addPathOption(c.cli, "-o,--output", a->output, "the snapshot file")->required();
  addJobsOption(c.cli, a->jobs, "sources");
  c.cli->add_flag("-q,--quiet", *quiet, "no summary");
  c.run = [a, quiet](const PluginSet& plugins, bool json) {
    a->json = json;
    a->summary = !*quiet;
    return runSnapshotCommand(plugins, *a, std::cout, std::cerr);
  };
  return c;
}

Subcommand addSamples(CLI::App& app) {
  auto folder = std::make_shared<fs::path>();
  auto force = std::make_shared<bool>(false);
  Subcommand c;
  c.cli = app.add_subcommand("samples", "write a small game folder that shows every format");
  // runCommandLine then skips the search for plugins and passes an empty PluginSet, so the command
  // works even where no plugin is installed. run ignores --json too, though runGuarded still
  // honours it for an error that is thrown.
  c.needsPlugins = false;
  addPathOption(c.cli, "folder", *folder, "where to write it (a new or empty folder)")->required();
  c.cli->add_flag("--force", *force, "write into a folder that is not empty (files of the same name are replaced)");
  c.run = [folder, force](const PluginSet&, bool) { return writeSampleFolder(*folder, *force, std::cout, std::cerr); };
  return c;
}

}  // namespace

// A braced list is evaluated from left to right, so the order here is the order in which the
// subcommands are registered and --help lists them. A new command has to be added to this list to
// exist on the command line and in subcommandNames.
std::vector<Subcommand> addSubcommands(CLI::App& app) {
  return {addPlugins(app), addProbe(app), addList(app),   addExtract(app),  addConvert(app), addImport(app),
          addWatch(app),   addDiff(app),  addRebase(app), addSnapshot(app), addSamples(app)};
}

// Registers everything on a throwaway parser that never parses, just to read the names. They are
// copied out as strings because the cli pointers belong to app and die with it.
std::vector<std::string> subcommandNames() {
  CLI::App app;
  std::vector<std::string> names;
  for (const Subcommand& c : addSubcommands(app)) names.push_back(c.cli->get_name());
  return names;
}

}  // namespace plughost
