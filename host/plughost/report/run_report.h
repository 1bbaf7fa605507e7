// What a run did, as the summary, the --json lines and the gallery show it.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace plughost {

// Where an item stands in the run: the order of the source files, then of the
// members in an archive, then of the frames. Reports are written in this
// order, so that they do not depend on which thread finished first.
struct ItemKey {
  uint32_t source = 0;
  int64_t member = -1;  // -1: the file itself
  int32_t frame = -1;   // -1: the file or member as a whole
  auto operator<=>(const ItemKey&) const = default;
};

struct Failure {
  ItemKey key;
  std::string source;  // printable
  std::string member;  // printable; empty for a plain file
  std::string plugin;  // empty when no plugin is concerned
  std::string code;    // a result code by name, or the host's own reason
  std::string detail;  // the reason in words
  std::string call;    // the call that failed (Open, GetImage, ...); empty for the host's own
};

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
  std::vector<Failure> failures;  // in ItemKey order
  std::map<std::string, uint64_t> failuresByCode;
  std::filesystem::path gallery;
  std::filesystem::path manifest;
  double seconds = 0;
  std::string stopped;       // why the run stopped early (no space, the output budget); empty when it did not
  bool interrupted = false;  // by a signal
  uint64_t sourcesDone = 0, sourcesTotal = 0;
};

}  // namespace plughost
