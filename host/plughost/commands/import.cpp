#include "import.h"

#include "errors.h"
#include "json.h"
#include "paths.h"
#include "text_util.h"

namespace plughost {

using roundtrip::ImportReport;
using roundtrip::SourceOutcome;
using roundtrip::SourceResult;

namespace {

struct Totals {
  uint64_t rebuilt = 0, copied = 0, unchanged = 0, failures = 0, framesEdited = 0, rounded = 0, nearest = 0;
};

Totals totalsOf(const ImportReport& report) {
  Totals t;
  for (const SourceOutcome& s : report.sources) {
    for (const roundtrip::PlacedFile& f : s.files) {
      if (!f.written)
        ++t.unchanged;
      else if (s.result == SourceResult::Rebuilt)
        ++t.rebuilt;
      else
        ++t.copied;
    }
    t.failures += s.result == SourceResult::Failed;
    t.framesEdited += s.framesEdited;
    t.rounded += s.roundedPixels;
    t.nearest += s.nearestPixels;
  }
  return t;
}

void printJsonLines(const ImportReport& report, const Totals& t, std::ostream& out) {
  for (const SourceOutcome& s : report.sources) {
    for (const roundtrip::PlacedFile& f : s.files) {
      json::Object line;
      line.add("type", s.result == SourceResult::Rebuilt ? "rebuilt" : "copied")
          .add("source", s.display)
          .add("file", f.below)
          .add("written", f.written);
      if (s.result == SourceResult::Rebuilt)
        line.add("framesEdited", s.framesEdited)
            .add("roundedPixels", s.roundedPixels)
            .add("nearestPixels", s.nearestPixels);
      out << line.str() << "\n";
    }
    if (s.result == SourceResult::Failed) {
      json::Object line;
      line.add("type", "failure").add("source", s.display);
      if (!s.member.empty()) line.add("member", s.member);
      out << line.add("reason", s.reason).str() << "\n";
    }
  }
  json::Object summary;
  summary.add("type", "summary")
      .add("rebuilt", t.rebuilt)
      .add("copied", t.copied)
      .add("unchanged", t.unchanged)
      .add("failures", t.failures)
      .add("framesEdited", t.framesEdited)
      .add("roundedPixels", t.rounded)
      .add("nearestPixels", t.nearest)
      .add("interrupted", report.interrupted);
  out << summary.str() << "\n";
}

void printLines(const ImportReport& report, const Totals& t, const roundtrip::ImportOptions& options, bool summary,
                std::ostream& out, std::ostream& err) {
  for (const SourceOutcome& s : report.sources)
    if (s.result == SourceResult::Failed)
      err << "failed: " << s.display << (s.member.empty() ? "" : " member " + s.member) << ": " << s.reason << "\n";
  if (!summary) return;
  out << "rebuilt: " << t.rebuilt << " files (" << t.framesEdited << " frames edited, " << t.rounded
      << " pixels rounded, " << t.nearest << " mapped to the nearest colour), copied: " << t.copied
      << ", already there: " << t.unchanged << ", failures: " << t.failures << "\n";
  out << "folder: " << printable(pathText(options.modDir)) << "\n";
}

}  // namespace

int runImportCommand(const PluginSet& plugins, const roundtrip::ImportOptions& options, bool json, bool summary,
                     std::ostream& out, std::ostream& err) {
  const ImportReport report = roundtrip::runImport(plugins, options);
  const Totals t = totalsOf(report);
  if (json)
    printJsonLines(report, t, out);
  else
    printLines(report, t, options, summary, out, err);
  if (report.interrupted) {
    err << "plughost: interrupted: what is finished is kept; run the same command again to finish\n";
    return kExitInterrupted;
  }
  return t.failures ? kExitFailed : kExitOk;
}

}  // namespace plughost
