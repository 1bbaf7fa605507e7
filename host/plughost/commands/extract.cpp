/*
 * Turns the members of one archive into files below an output folder and reports how that went.
 * The archive is opened and listed before the output stage exists, so an archive that fails either
 * step ends the run with nothing prepared. From then on the stage holds the state: the archive is
 * its only source, in slot 0, and the member steps record files and failures there. The printed
 * report and the exit code are then built from what the stage has recorded.
 */
#include "extract.h"

#include "archive_open.h"
#include "errors.h"
#include "formats.h"
#include "glob.h"
#include "host_calls.h"
#include "json.h"
#include "os.h"
#include "output_stage.h"
#include "paths.h"
#include "report_print.h"
#include "safe_name.h"
#include "sources.h"
#include "text_util.h"

namespace plughost {

namespace fs = std::filesystem;

namespace {

StageSettings extractSettings(const ExtractOptions& options) {
  StageSettings settings;
  settings.command = Command::Extract;
  settings.settings = "match=" + options.match;
  settings.overwrite = options.overwrite;
  settings.force = options.force;
  // A maxOutput of 0 means no limit was given, and the budget then follows the archive's size: 1
  // GiB of archive allows 4 x 1 + 1 = 5 GiB of output.
  settings.budget = options.maxOutput ? options.maxOutput : defaultBudget(archiveBytes(options.archive));
  return settings;
}

// One member fetched and written as its file; a size that cannot be true is a failure.
void extractMember(const OpenHandle& archive, const MemberInfo& m, uint64_t bound, OutputStage& output) {
  const std::string& plugin = archive.owner().name;
  // Returns nothing, so that "return failed(...)" records the failure and leaves in one step; the
  // caller's loop goes on with the next member.
  const auto failed = [&](const char* call, FailureCode code, std::string reason) {
    output.fail(0, {.memberIndex = m.index,
                    .member = m.name,
                    .plugin = plugin,
                    .call = call,
                    .code = code,
                    .reason = std::move(reason)});
  };
  // The size is checked twice against the same bound: here as listed, before the plugin is asked
  // to unpack anything, and below as handed over, since the block need not have the size the list
  // gave.
  const formats::SizeCheck listed = formats::checkListedSize(m.size, bound);
  if (listed.fault != formats::SizeFault::None)
    return failed("GetFileList", formats::sizeFaultCode(listed.fault), listed.detail);
  // The path on disk comes from the cleaned name, while the record and the failures keep the name
  // as the archive lists it.
  const Stem stem = output.memberStem(0, safeRelativePath(m.name));
  HostBlock block;
  CallError error;
  if (!fetchMember(archive, m.index, block, error)) return failed("GetFile", error.code, error.detail);
  const formats::SizeCheck handed = formats::checkHandedSize(block.size(), bound);
  if (handed.fault != formats::SizeFault::None)
    return failed("GetFile", formats::sizeFaultCode(handed.fault), handed.detail);
  OutputRecord meta;
  meta.role = OutputRole::Member;
  meta.memberIndex = m.index;
  meta.member = m.name;
  output.writeBytes(0, stem, "", std::move(meta), block.bytes());
}

// The members that --match lets through, until a stop; the source completes
// only when none was cut off.
void extractMembers(const OpenHandle& archive, const std::vector<MemberInfo>& members, const ExtractOptions& options,
                    OutputStage& output) {
  output.describe(0, SourceKind::Archive, archive.owner().name);
  const uint64_t bound = archiveBound(options.archive);
  uint64_t filtered = 0;
  bool cut = false;
  for (const MemberInfo& m : members) {
    // Looked at between members only, so a member already begun is finished first.
    if (os::stopRequested() || output.stopped()) {
      cut = true;
      break;
    }
    if (!options.match.empty() && !pathMatches(options.match, m.name)) {
      ++filtered;
      continue;
    }
    extractMember(archive, m, bound, output);
  }
  // The first number is the whole listing even after a cut, but the filtered ones are those seen
  // so far: 10 members cut after 4, one of them filtered, count as 10 and 1.
  output.count(0, members.size(), 0, filtered);
  // The stage is asked again because it may have stopped on the last member, when the loop ends
  // without setting cut. A failed member alone does not keep the source from completing.
  if (!cut && !output.stopped()) output.complete(0);
}

void printMembersJson(const SourceRecord& record, const ConvertReport& report, std::ostream& out) {
  for (const OutputRecord& o : record.outputs) {
    json::Object line;
    line.add("type", "member")
        .add("index", o.memberIndex)
        .add("name", o.member)
        .add("file", o.path)
        .add("bytes", o.bytes);
    out << line.str() << "\n";
  }
  for (const FailureRecord& f : report.failures) out << failureJson(f) << "\n";
  out << summaryJson(report) << "\n";
}

void printSummary(const ExtractOptions& options, size_t members, const OutputStage& output, const SourceRecord& record,
                  const ConvertReport& report, std::ostream& out) {
  out << "members: " << members << ", written: " << output.filesWritten();
  if (output.kept(0)) out << " (done before: " << record.outputs.size() << " files)";
  if (record.filtered) out << ", left out by --match: " << record.filtered;
  out << ", failures: " << report.failures.size() << "\n";
  out << "folder: " << printable(genericPathText(options.output)) << "\n";  // with '/', as the members' lines
}

}  // namespace

int extractArchive(const PluginSet& plugins, const ExtractOptions& options, std::ostream& out, std::ostream& err) {
  OpenHandle archive;
  if (!openArchive(plugins, options.archive, archive, err)) return kExitFailed;
  std::vector<MemberInfo> members;
  CallError error;
  const std::string archiveName = printable(pathText(options.archive));
  if (!listMembers(archive, members, error)) {
    err << "plughost: " << archiveName << ": " << archive.owner().name << " GetFileList " << failureCodeName(error.code)
        << ": " << error.detail << "\n";
    return kExitFailed;
  }
  // The archive is the one source of the run; its members go to the output's top, below no name of its own.
  std::error_code ec;
  // With the error code passed, a current folder that cannot be read gives an empty path instead
  // of an exception.
  const Source source = sourceFile(options.archive, fs::current_path(ec), pathText(options.archive));
  OutputStage output(options.output, extractSettings(options));
  output.prepare({source});
  // A source the stage keeps is not fetched again; its record still supplies the files that are
  // printed below.
  if (!output.kept(0)) extractMembers(archive, members, options, output);

  ConvertReport report = buildReport({source}, output);
  // Read after the extraction, so a stop requested during the last member also counts as an
  // interruption.
  report.interrupted = os::stopRequested();
  output.saveManifest();
  output.compactJournal();
  report.manifest = options.output / kManifestName;
  const SourceRecord record = output.record(0);
  if (options.json) {
    printMembersJson(record, report, out);
  } else {
    // In this form failures go to err, whatever the summary option says; the JSON form puts them
    // on out among its other lines.
    printFailures(report.failures, err);
    if (options.summary) printSummary(options, members.size(), output, record, report, out);
  }
  printStop(report, err);
  return exitCodeOf(report);
}

}  // namespace plughost
