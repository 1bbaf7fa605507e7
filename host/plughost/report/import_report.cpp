#include "import_report.h"

#include "errors.h"
#include "json.h"
#include "paths.h"
#include "report_print.h"
#include "text_util.h"

namespace plughost {

namespace {

struct Totals {
  uint64_t rebuilt = 0, copied = 0, unchanged = 0, failures = 0, framesEdited = 0, rounded = 0, nearest = 0;
};

Totals totalsOf(const ImportReport& report) {
  Totals t;
  for (const SourceOutcome& s : report.sources) {
    for (const PlacedFile& f : s.files) {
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

// The failures in the order of the sources, each naming its source.
std::vector<FailureRecord> failuresOf(const ImportReport& report) {
  std::vector<FailureRecord> failures;
  for (uint32_t i = 0; i < report.sources.size(); ++i) {
    const SourceOutcome& s = report.sources[i];
    if (s.result != SourceResult::Failed || !s.failure) continue;
    failures.push_back(*s.failure);
    failures.back().source = i;
    failures.back().display = s.display;
  }
  return failures;
}

}  // namespace

void printImport(const ImportReport& report, const std::filesystem::path& modDir, bool summary, std::ostream& out,
                 std::ostream& err) {
  printFailures(failuresOf(report), err);
  if (!summary) return;
  const Totals t = totalsOf(report);
  out << "rebuilt: " << t.rebuilt << " files (" << t.framesEdited << " frames edited, " << t.rounded
      << " pixels rounded, " << t.nearest << " mapped to the nearest colour), copied: " << t.copied
      << ", already there: " << t.unchanged << ", failures: " << t.failures << "\n";
  out << "folder: " << printable(pathText(modDir)) << "\n";
}

void printImportJson(const ImportReport& report, std::ostream& out) {
  for (const SourceOutcome& s : report.sources)
    for (const PlacedFile& f : s.files) {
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
  for (const FailureRecord& f : failuresOf(report)) out << failureJson(f) << "\n";
  const Totals t = totalsOf(report);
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

int exitCodeOf(const ImportReport& report) {
  if (report.interrupted) return kExitInterrupted;
  for (const SourceOutcome& s : report.sources)
    if (s.result == SourceResult::Failed) return kExitFailed;
  return kExitOk;
}

}  // namespace plughost
