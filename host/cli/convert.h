// plughost convert: every image in the files and folders given, and in the
// members of every archive among them, as PNG files with an HTML gallery.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "plugin_set.h"

namespace plughost {

struct ConvertOptions {
  std::vector<std::filesystem::path> inputs;
  std::filesystem::path output = "png";
  unsigned jobs = 1;
  std::string match;  // a glob over file and member names; empty: everything
  int pngLevel = 1;
  bool overwrite = false;
  bool progress = false;  // a progress line on standard error
  bool summary = true;
};

// Where an item stands in the run: the order of the source files, then of the
// members in an archive, then of the frames. Output names are handed out, and
// every report is written, in this order, so that the result does not depend
// on which thread finished first.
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
  std::string detail;
};

struct ConvertCounts {
  uint64_t files = 0;
  uint64_t archives = 0;
  uint64_t members = 0;
  uint64_t images = 0;       // PNG files written
  uint64_t emptyFrames = 0;  // frames of 0 pixels: listed, not written
  uint64_t skipped = 0;      // files and members that are not images, and TEX data files
  uint64_t filtered = 0;     // left out by --match
};

struct ConvertReport {
  ConvertCounts counts;
  std::vector<Failure> failures;  // in ItemKey order
  std::map<std::string, uint64_t> failuresByCode;
  std::filesystem::path gallery;
  double seconds = 0;
};

ConvertReport runConvert(const PluginSet& plugins, const ConvertOptions& options);

// The report as printed: failures, one a line, then the summary.
void printFailures(const std::vector<Failure>& failures, std::ostream& out);
void printSummary(const ConvertReport& report, std::ostream& out);

// Whether a name matches a glob (*, ?, [...]; letter case ignored; '*' also
// crosses '/' and '\').
bool globMatches(const std::string& glob, const std::string& name);

}  // namespace plughost
