/*
 * Gathers what the output stage recorded for each source into one report, and prints it as text or
 * as JSON lines. buildReport comes first: the other functions read its counts and sorted failures,
 * and printJsonLines goes back to the output stage for the files of each source. buildReport does
 * not set the interrupted flag, the seconds or the gallery and manifest paths, so these have to be
 * filled in before printing. printFailures and failureJson serve the import report too, which
 * keeps the failure lines of both alike.
 */
#include "report_print.h"

#include <algorithm>
#include <tuple>

#include "errors.h"
#include "json.h"
#include "paths.h"
#include "plugin_set.h"
#include "text_util.h"

namespace plughost {

// The output stage is asked by index, so sources must be the same list, in the same order, that
// the run numbered its slots by.
ConvertReport buildReport(const std::vector<Source>& sources, const OutputStage& output) {
  ConvertReport report;
  ConvertCounts& c = report.counts;
  report.sourcesTotal = sources.size();
  for (uint32_t i = 0; i < sources.size(); ++i) {
    const SourceRecord r = output.record(i);
    ++c.files;
    if (r.complete) ++report.sourcesDone;
    if (output.kept(i)) ++c.kept;
    // An archive is one file, and its members add to the same totals as plain files: an archive
    // with 3 members that are not images, next to one NotImage source, gives files 2 and skipped
    // 4.
    if (r.kind == SourceKind::Archive) {
      ++c.archives;
      c.members += r.members;
      c.skipped += r.notImages;
      c.filtered += r.filtered;
    } else if (r.kind == SourceKind::NotImage || r.kind == SourceKind::DataFile) {
      ++c.skipped;
    } else if (r.kind == SourceKind::Filtered) {
      ++c.filtered;
    }
    for (const OutputRecord& o : r.outputs) {
      // Outputs of another role, such as an atlas, are not counted as images. A frame with an
      // empty path has no file and goes to emptyFrames.
      if (o.role != OutputRole::Frame) continue;
      if (o.path.empty())
        ++c.emptyFrames;
      else
        ++c.images;
    }
    // Taken by value, so that the source's index and display name can be filled in; the index is
    // the first key of the sort below.
    for (FailureRecord f : r.failures) {
      f.source = i;
      f.display = sources[i].display;
      report.failures.push_back(std::move(f));
    }
  }
  // In the order of the run, so that the report does not depend on which thread finished first.
  std::sort(report.failures.begin(), report.failures.end(), [](const FailureRecord& a, const FailureRecord& b) {
    // A negative memberIndex or frame means there is none, so a source's own failures come before
    // those of its members. Codes are compared by name, not by enum value, and reason and plugin
    // settle what is still tied.
    return std::tuple(a.source, a.memberIndex, a.frame, std::string_view(failureCodeName(a.code)), a.reason, a.plugin) <
           std::tuple(b.source, b.memberIndex, b.frame, std::string_view(failureCodeName(b.code)), b.reason, b.plugin);
  });
  // Each failure is counted once under its code's name, so these numbers add up to
  // failures.size().
  for (const FailureRecord& f : report.failures) ++report.failuresByCode[failureCodeName(f.code)];
  c.written = output.filesWritten();
  report.stopped = output.stopReason();
  report.keptEdits = output.keptEdits();
  report.setAsideEdits = output.setAsideEdits();
  return report;
}

// Parts that do not apply are left out together with their spaces: with no member, plugin or call,
// a line reads "failed: a.bin frame 2: CODE: reason", where CODE is the name of the failure code.
void printFailures(const std::vector<FailureRecord>& failures, std::ostream& out) {
  for (const FailureRecord& f : failures) {
    out << "failed: " << printable(f.display);
    if (f.memberIndex >= 0) out << " member " << memberLabel(f.memberIndex, f.member);
    if (f.frame >= 0) out << " frame " << f.frame;
    out << ": ";
    if (!f.plugin.empty()) out << f.plugin << " ";
    if (!f.call.empty()) out << f.call << " ";
    out << failureCodeName(f.code);
    if (!f.reason.empty()) out << ": " << f.reason;
    out << "\n";
  }
}

void printSummary(const ConvertReport& report, std::ostream& out) {
  const ConvertCounts& c = report.counts;
  out << "files: " << c.files << " (archives: " << c.archives << ", members: " << c.members
      << ", not images: " << c.skipped;
  if (c.filtered) out << ", left out by --match: " << c.filtered;
  out << ")\n";
  char seconds[32];
  // Formatted in a buffer, because a precision set on the caller's stream would stay in force for
  // later output.
  std::snprintf(seconds, sizeof seconds, "%.2f", report.seconds);
  out << "images: " << c.images;
  if (c.emptyFrames) out << " (and " << c.emptyFrames << " empty frames)";
  out << ", files written: " << c.written;
  // This counts sources, while the number before it counts files.
  if (c.kept) out << " (" << c.kept << " sources done before)";
  out << " in " << seconds << " s\n";
  if (!report.keptEdits.empty())
    out << "kept " << report.keptEdits.size() << " edited picture" << (report.keptEdits.size() == 1 ? "" : "s")
        << " (your edits; delete a PNG to have it written again)\n";
  out << "failures: " << report.failures.size();
  if (!report.failuresByCode.empty()) {
    out << " (";
    bool first = true;
    for (const auto& [code, n] : report.failuresByCode) {
      out << (first ? "" : ", ") << code << ": " << n;
      first = false;
    }
    out << ")";
  }
  out << "\n";
  // With '/' as the failure lines name the sources (C:/Games/x-png/index.html on Windows too): one style a run.
  if (!report.gallery.empty()) out << "gallery: " << printable(genericPathText(report.gallery)) << "\n";
}

// The order of the tests is a ranking: a stop outweighs an interrupt, and both outweigh failures,
// so a stopped run with failures still returns kExitFatal.
int exitCodeOf(const ConvertReport& report) {
  if (!report.stopped.empty()) return kExitFatal;
  if (report.interrupted) return kExitInterrupted;
  return report.failures.empty() ? kExitOk : kExitFailed;
}

void printSetAside(const ConvertReport& report, std::ostream& err) {
  for (const std::string& mine : report.setAsideEdits)
    err << "plughost: warning: your edit is set aside as " << printable(mine)
        << ": its source changed, and the frame beside it is the new one\n";
}

// Prints nothing when the run was neither stopped nor interrupted. When it was both, the stop
// reason is the one shown, the same ranking as in exitCodeOf.
void printStop(const ConvertReport& report, std::ostream& err) {
  const std::string progress = std::to_string(report.sourcesDone) + " of " + std::to_string(report.sourcesTotal) +
                               " files done, " + std::to_string(report.counts.written) + " files written";
  if (!report.stopped.empty())
    err << "plughost: stopped: " << report.stopped << " (" << progress << "); nothing is blamed on a plugin\n";
  else if (report.interrupted)
    err << "plughost: interrupted: " << progress << "; run the same command again to finish\n";
}

// member, memberIndex and frame are missing when they do not apply, while plugin, call and reason
// are added even when empty.
std::string failureJson(const FailureRecord& f) {
  json::Object o;
  o.add("type", "failure").add("source", f.display);
  if (f.memberIndex >= 0) o.add("member", memberLabel(f.memberIndex, f.member)).add("memberIndex", f.memberIndex);
  if (f.frame >= 0) o.add("frame", f.frame);
  o.add("plugin", f.plugin).add("call", f.call).add("code", failureCodeName(f.code)).add("reason", f.reason);
  return o.str();
}

std::string summaryJson(const ConvertReport& report) {
  const ConvertCounts& c = report.counts;
  json::Object o;
  // seconds goes in raw, as a number with six decimals (1.5 becomes 1.500000), not with the two
  // decimals of the text summary.
  o.add("type", "summary")
      .add("files", c.files)
      .add("archives", c.archives)
      .add("members", c.members)
      .add("images", c.images)
      .add("emptyFrames", c.emptyFrames)
      .add("written", c.written)
      .add("kept", c.kept)
      .add("edited", static_cast<uint64_t>(report.keptEdits.size()))
      .add("setAside", static_cast<uint64_t>(report.setAsideEdits.size()))
      .add("notImages", c.skipped)
      .add("filtered", c.filtered)
      .add("failures", static_cast<uint64_t>(report.failures.size()))
      .raw("seconds", std::to_string(report.seconds))
      .add("gallery", pathText(report.gallery))
      .add("manifest", pathText(report.manifest))
      .add("interrupted", report.interrupted)
      .add("stopped", report.stopped)
      .add("exit", exitCodeOf(report));
  return o.str();
}

// The lines come in a fixed order: each source followed by its outputs, then the files of the run,
// the failures and the summary, which is the last line.
void printJsonLines(const std::vector<Source>& sources, const OutputStage& output, const ConvertReport& report,
                    std::ostream& out) {
  for (uint32_t i = 0; i < sources.size(); ++i) {
    const SourceRecord r = output.record(i);
    json::Object file;
    file.add("type", "file")
        .add("path", sources[i].display)
        .add("kind", sourceKindName(r.kind))
        .add("plugin", r.plugin);
    file.add("complete", r.complete).add("kept", output.kept(i));
    if (r.kind == SourceKind::Archive) file.add("members", r.members);
    out << file.str() << "\n";
    std::vector<OutputRecord> outputs = r.outputs;
    // Sorted so that the lines do not depend on the order in which outputs were recorded. Negative
    // numbers come first: outputs of the source itself precede those of its members, and within
    // one member an output with no frame number precedes the numbered frames.
    std::sort(outputs.begin(), outputs.end(), [](const OutputRecord& a, const OutputRecord& b) {
      return std::tie(a.memberIndex, a.frame, a.role) < std::tie(b.memberIndex, b.frame, b.role);
    });
    for (const OutputRecord& o : outputs) {
      json::Object line;
      line.add("type", o.role == OutputRole::Frame ? "picture" : "output")
          .add("role", roleName(o.role))
          .add("source", sources[i].display);
      if (o.memberIndex >= 0)
        line.add("member", memberLabel(o.memberIndex, o.member)).add("memberIndex", o.memberIndex);
      if (o.frame >= 0) line.add("frame", o.frame).add("frames", o.frameCount);
      // Size and colour type are left out for Member and Atlas outputs.
      if (o.role != OutputRole::Member && o.role != OutputRole::Atlas)
        line.add("width", o.width).add("height", o.height).add("colourType", colourTypeName(o.colourType));
      if (!o.palette.empty()) line.add("palette", o.palette);
      // An empty frame still gets its line, with file as a bare null and not as an empty string.
      if (o.path.empty())
        line.raw("file", "null");
      else
        line.add("file", o.path);
      if (o.edited) line.add("edited", true);
      out << line.str() << "\n";
    }
  }
  // These files belong to the run as a whole, so their lines name no source.
  for (const OutputRecord& f : output.runFiles()) {
    json::Object line;
    line.add("type", "output").add("role", roleName(f.role));
    if (!f.palette.empty()) line.add("palette", f.palette);
    line.add("file", f.path);
    out << line.str() << "\n";
  }
  for (const FailureRecord& f : report.failures) out << failureJson(f) << "\n";
  out << summaryJson(report) << "\n";
}

}  // namespace plughost
