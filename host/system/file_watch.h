// Telling when files below a folder change: the system's change events for
// a folder and every folder below it, as the '/'-separated paths (relative
// to the folder) of the entries that were written, made, moved, removed or
// touched. inotify on Linux (file_watch_posix.cpp), ReadDirectoryChangesW on
// Windows (file_watch_windows.cpp). Events say that something happened, not
// what a file holds now: the reader looks at the file itself.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace plughost::os {

struct FolderChanges {
  std::vector<std::string> paths;  // may repeat a path; folders too
  // The system lost events (its queue ran over): anything below may have changed.
  bool overflow = false;
};

class FolderWatch {
 public:
  // Watches root and every folder below it, and those made later. Null with
  // ec set when the system refuses (no such folder, no watches left).
  static std::unique_ptr<FolderWatch> open(const std::filesystem::path& root, std::error_code& ec);
  virtual ~FolderWatch() = default;
  // Waits up to timeout for the first change, then takes every change the
  // system holds without waiting further, into changes. Returns early on a
  // stop signal. An error only when the watch itself fails.
  virtual std::error_code wait(std::chrono::milliseconds timeout, FolderChanges& changes) = 0;
};

}  // namespace plughost::os
