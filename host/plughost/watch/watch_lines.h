// What the watcher says: one line for each source it rebuilt or refused
// (and for a save that changed nothing), as lines for people or JSON lines
// for editors' and launchers' scripts.
#pragma once

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>

#include "import_report.h"

namespace plughost::watch {

class WatchLines {
 public:
  WatchLines(bool json, bool quiet, std::ostream& out, std::ostream& err)
      : json_(json), quiet_(quiet), out_(out), err_(err) {}

  // The first import done: the watch begins.
  void watching(const std::filesystem::path& pngDir, std::chrono::milliseconds settle);
  // One source looked at again after a settled burst of saves, in ms.
  void outcome(const SourceOutcome& outcome, double ms);
  // The watcher waits, or goes on without something (a manifest it cannot read).
  void note(const char* type, const std::string& message);

 private:
  bool json_, quiet_;
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace plughost::watch
