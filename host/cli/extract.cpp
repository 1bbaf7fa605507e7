/*
 * Unpacks one archive into an output folder and reports the result. The archive is opened through
 * a plugin and its members are listed. An OutputStage is then prepared with that single source, so
 * slot 0 means the archive in each later call. Each member passes the name filter, a check of its
 * listed size, the fetch and a check of the size received before its bytes are written. A member
 * that fails is recorded and the loop goes on. The report is built from the stage afterwards and
 * printed as JSON lines or as text.
 */
#include "extract.h"

#include "archive_open.h"
#include "convert.h"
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

int extractArchive(const PluginSet& plugins, const ExtractOptions& options, std::ostream& out, std::ostream& err) {
  OfferResult offer;
  if (!openArchive(plugins, options.archive, offer, err)) return kExitFailed;
  std::vector<MemberInfo> members;
  CallError error;
  const std::string archiveName = printable(pathText(options.archive));
  const std::string pluginName = offer.handle.owner().name;
  if (!listMembers(offer.handle, members, error)) {
    err << "plughost: " << archiveName << ": " << pluginName << " GetFileList " << error.code << ": " << error.detail
        << "\n";
    return kExitFailed;
  }
  std::error_code ec;
  Source source;
  source.path = options.archive;
  // An absolute archive path replaces the current folder here, because operator/ drops its left
  // side then. From /games, "../a/x.dat" becomes /a/x.dat.
  source.absolute = (fs::current_path(ec) / options.archive).lexically_normal();
  source.key = genericPathText(source.absolute);
  source.display = archiveName;
  source.size = fs::file_size(osPath(options.archive), ec);
  source.modified = modifiedTime(lastWriteTime(options.archive, ec));

  StageSettings settings;
  settings.command = "extract";
  settings.settings = "match=" + options.match;
  settings.overwrite = options.overwrite;
  settings.force = options.force;
  // A maxOutput of 0 means no limit was given, so the budget is derived from the archive's size.
  settings.budget = options.maxOutput ? options.maxOutput : defaultBudget(archiveBytes(options.archive));
  OutputStage output(options.output, settings);
  output.prepare({source});

  const uint64_t bound = archiveBound(options.archive);
  uint64_t filtered = 0;
  // Set when the loop ends early. A failed member does not set it.
  bool cut = false;
  if (!output.kept(0)) {
    output.describe(0, "archive", pluginName);
    for (const MemberInfo& m : members) {
      if (os::stopRequested() || output.stopped()) {
        cut = true;
        break;
      }
      if (!options.match.empty() && !pathMatches(options.match, m.name)) {
        ++filtered;
        continue;
      }
      // Checked before the fetch, so a member listed with an impossible size is never requested
      // from the plugin.
      const formats::SizeCheck listed = formats::checkListedSize(m.size, bound);
      if (listed.fault != formats::SizeFault::None) {
        output.fail(
            0, {m.index, m.name, -1, pluginName, "GetFileList", formats::sizeFaultCode(listed.fault), listed.detail});
        continue;
      }
      // Only the file's stem uses the cleaned name. Matching, failures and the output record keep
      // the name as the plugin listed it.
      const Stem stem = output.memberStem(0, safeRelativePath(m.name));
      HostBlock block;
      if (!fetchMember(offer.handle, m.index, block, error)) {
        output.fail(0, {m.index, m.name, -1, pluginName, "GetFile", error.code, error.detail});
        continue;
      }
      // The block is measured again because its real size need not agree with the listed one.
      const formats::SizeCheck handed = formats::checkHandedSize(block.size(), bound);
      if (handed.fault != formats::SizeFault::None) {
        output.fail(0,
                    {m.index, m.name, -1, pluginName, "GetFile", formats::sizeFaultCode(handed.fault), handed.detail});
        continue;
      }
      OutputRecord meta;
      meta.role = "member";
      meta.memberIndex = m.index;
      meta.member = m.name;
      output.writeBytes(0, stem, "", std::move(meta), block.bytes());
    }
    output.count(0, members.size(), 0, filtered);
    // The stage is asked once more because the last write may have stopped it after the loop's
    // final check.
    if (!cut && !output.stopped()) output.complete(0);
  }

  ConvertReport report = buildReport({source}, output);
  report.interrupted = os::stopRequested();
  output.saveManifest();
  report.manifest = options.output / kManifestName;
  const SourceRecord record = output.record(0);
  if (options.json) {
    // The lines come from the stage's record, not from the loop above, so an archive that was kept
    // and skipped the loop can still list its files.
    for (const OutputRecord& o : record.outputs) {
      json::Object line;
      line.add("type", "member")
          .add("index", o.memberIndex)
          .add("name", o.member)
          .add("file", o.path)
          .add("bytes", o.bytes);
      out << line.str() << "\n";
    }
    for (const Failure& f : report.failures) out << failureJson(f) << "\n";
    out << summaryJson(report) << "\n";
  } else {
    printFailures(report.failures, err);
    if (options.summary) {
      out << "members: " << members.size() << ", written: " << output.filesWritten();
      if (output.kept(0)) out << " (done before: " << record.outputs.size() << " files)";
      if (record.filtered) out << ", left out by --match: " << record.filtered;
      out << ", failures: " << report.failures.size() << "\n";
      out << "folder: " << printable(pathText(options.output)) << "\n";
    }
  }
  // Goes to err, so with --json the standard output holds nothing but JSON lines.
  printStop(report, err);
  return exitCodeOf(report);
}

}  // namespace plughost
