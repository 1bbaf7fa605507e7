// REPORT_DIR as a durable folder (durable_folder.h, with import's layout:
// everything of plughost's own in .plughost/): one diff at a time writes
// it, every file is written whole under a temp name and moved into place,
// and no link below it is followed. A folder that holds files of someone
// else's (no .plughost/ of an earlier report) is refused, and so is one that
// is a version being compared or holds one.
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "durable_folder.h"

namespace plughost::versions {

class ReportFolder {
 public:
  // Throws UsageError for a folder in the wrong place, FatalError for one
  // that cannot be written.
  ReportFolder(const std::filesystem::path& root, const std::vector<std::filesystem::path>& versions);
  ~ReportFolder();
  const std::filesystem::path& root() const { return folder_->root(); }
  // Writes the file at path (relative, '/'-separated) whole; throws
  // FatalError when it cannot (a full disk says so in one line). From any thread.
  void write(const std::string& path, std::span<const uint8_t> bytes);
  void close();

 private:
  std::unique_ptr<DurableFolder> folder_;
};

}  // namespace plughost::versions
