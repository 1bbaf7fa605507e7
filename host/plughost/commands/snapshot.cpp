/*
 * Hashes a game into a version record, decodes its images through the plugins and writes the
 * record to one file. The order matters: the record is written only once hashing and decoding have
 * both run on it. The summary is counted from the same record afterwards, and only when asked for.
 */
#include "snapshot.h"

#include "diff_run.h"
#include "errors.h"
#include "json.h"
#include "paths.h"
#include "snapshot_file.h"
#include "text_util.h"

namespace plughost {

namespace fs = std::filesystem;

int runSnapshotCommand(const PluginSet& plugins, const SnapshotOptions& options, std::ostream& out, std::ostream& err) {
  std::vector<std::string> warnings;
  std::error_code ec;
  // A path that does not exist makes this test false instead of throwing, and a folder passes it
  // too; both go on to hashVersion.
  if (fs::is_regular_file(osPath(options.game), ec) && versions::looksLikeSnapshot(options.game))
    throw UsageError(printable(pathText(options.game)) + " is a snapshot already");
  versions::VersionRecord version = versions::hashVersion(options.game, options.jobs, warnings);
  for (const std::string& w : warnings) err << "plughost: warning: " << w << "\n";
  versions::decodeAll(plugins, version, options.jobs);
  versions::writeSnapshot(version, options.output);
  if (!options.summary) return kExitOk;
  // Frames of a source and of its members are added together: 2 of its own and two members with 3
  // each give members 2, frames 8.
  uint64_t members = 0, frames = 0;
  for (const versions::SourceRecord& s : version.sources) {
    members += s.members.size();
    frames += s.entry.frames.size();
    for (const versions::Entry& m : s.members) frames += m.frames.size();
  }
  const uint64_t bytes = fs::file_size(osPath(options.output), ec);
  if (options.json)
    out << json::Object()
               .add("type", "summary")
               .add("snapshot", pathText(options.output))
               .add("sources", static_cast<uint64_t>(version.sources.size()))
               .add("members", members)
               .add("frames", frames)
               .add("bytes", bytes)
               .str()
        << "\n";
  else
    out << "snapshot: " << printable(pathText(options.output)) << " (" << version.sources.size() << " sources, "
        << members << " members, " << frames << " frames, " << bytes << " bytes)\n";
  return kExitOk;
}

}  // namespace plughost
