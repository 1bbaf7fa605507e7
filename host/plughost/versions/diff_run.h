// The run of diff: two versions (folders, files or snapshots) read, the
// sources paired by path, those whose bytes are equal left alone, the rest
// decoded on the workers and compared, the moves found among what lies in
// one version only, and every change in one order, whatever -j.
//
// The room, from the bottom:
//   version_record   a version as sources, members and frames with their hashes
//   version_scan     a version from the disk: bytes hashed, then decoded where asked
//   snapshot_file    a version kept as one file of JSON lines
//   change           the closed set of change classes and their names
//   comparison       two sources compared down to frames; the moves
//   diff_run         the run (here)
//   diff_text        the changes as lines and JSON lines
//   report_folder    REPORT_DIR as a durable folder
//   report_images    the old, new and difference pictures of a changed frame
//   diff_report      the report's pages
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "change.h"
#include "comparison.h"
#include "plugin_set.h"
#include "version_record.h"

namespace plughost::versions {

struct DiffOptions {
  std::filesystem::path oldPath, newPath;
  std::string match;  // --match; empty: everything
  unsigned jobs = 1;
  std::filesystem::path leaveOut;  // the report's folder, never read as part of a version
};

struct DiffResult {
  std::vector<Change> changes;  // in changeBefore order
  DiffCounts counts;
  std::vector<std::string> warnings;
  std::string oldLabel, newLabel;
};

// A folder, a file, or a snapshot, as a version (only hashed, when read
// from the disk). Throws FatalError.
// Whether folder is a MOD_DIR an import wrote with --changed-only: an
// overlay on its game, whose missing files are the game's.
bool isOverlay(const std::filesystem::path& folder);

VersionRecord readVersion(const std::filesystem::path& path, unsigned jobs, std::vector<std::string>& warnings,
                          const std::filesystem::path& leaveOut = {});

// Every source decoded (for a snapshot).
void decodeAll(const PluginSet& plugins, VersionRecord& version, unsigned jobs);

// sink, when given, is called for every changed frame (on the workers).
DiffResult diffVersions(const PluginSet& plugins, const DiffOptions& options, const FrameSink& sink);

}  // namespace plughost::versions
