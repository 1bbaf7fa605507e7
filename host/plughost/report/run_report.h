// What a run did, as the summary, the --json lines and the gallery show it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "manifest.h"

namespace plughost {

struct ConvertCounts {
  uint64_t files = 0;
  uint64_t archives = 0;
  uint64_t members = 0;
  uint64_t images = 0;       // PNG files of this run's sources (written now or before)
  uint64_t written = 0;      // files written by this run
  uint64_t kept = 0;         // sources already done by an earlier run
  uint64_t emptyFrames = 0;  // frames of 0 pixels: listed, not written
  uint64_t skipped = 0;      // files and members that are not images, and TEX data files
  uint64_t filtered = 0;     // left out by --match
};

struct ConvertReport {
  ConvertCounts counts;
  std::vector<FailureRecord> failures;  // in the order of the run: sources, members, frames
  std::map<std::string, uint64_t> failuresByCode;
  std::filesystem::path gallery;
  std::filesystem::path manifest;
  double seconds = 0;
  std::string stopped;       // why the run stopped early (no space, the output budget); empty when it did not
  bool interrupted = false;  // by a signal
  uint64_t sourcesDone = 0, sourcesTotal = 0;
  // The user's edited pictures: kept as their frames' files, and set aside
  // (<frame>.mine.png) as their sources changed; paths relative to the folder.
  std::vector<std::string> keptEdits, setAsideEdits;
};

}  // namespace plughost
