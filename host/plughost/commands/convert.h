// plughost convert: every image in the files and folders given, and in the
// members of every archive among them, as PNG files with an HTML gallery.
// The run is a pipeline: sources -> work queue -> items -> output stage ->
// manifest and gallery.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "carried_edits.h"
#include "plugin_set.h"
#include "run_report.h"
#include "sources.h"

namespace plughost {

class OutputStage;

struct ConvertOptions {
  std::vector<std::filesystem::path> inputs;
  std::filesystem::path output = "png";
  unsigned jobs = 1;
  std::string match;  // a glob over file and member paths; empty: everything
  int pngLevel = 1;
  bool opaque = false;                // --opaque: palette entry 0 stays opaque
  std::optional<uint32_t> keyColour;  // --key-colour: 0xRRGGBB transparent in Rgb frames
  bool animate = false;               // --animate
  uint32_t fps = 10;                  // --fps
  bool sheet = false;                 // --sheet
  bool palette = false;               // --palette
  bool overwrite = false;
  bool force = false;      // redo every source, whatever the manifest says
  uint64_t maxOutput = 0;  // 0: 4 x the bytes of the inputs + 1 GiB
  bool progress = false;   // a progress line on standard error
  bool verbose = false;    // what a folder walk leaves out
  bool json = false;       // JSON lines on standard output
  bool summary = true;
  // rebase's: the edits carried from another folder, and what it writes
  // once every source is done, before the gallery and the manifest.
  CarriedEdits carried;
  std::function<void(OutputStage&, const std::vector<Source>&)> beforeFinish;
};

// Runs convert and prints its report; the exit code. Throws FatalError for a
// problem that stops the run before it starts (a missing input, an output
// folder that cannot be written).
int runConvert(const PluginSet& plugins, const ConvertOptions& options, std::ostream& out, std::ostream& err);

}  // namespace plughost
