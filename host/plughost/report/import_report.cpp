/*
 * Turns the finished record of an import into what the user sees: text lines, JSON lines and an
 * exit code. Both printers take their totals, failures and warnings from the same helpers, which
 * walk the sources in the report's order, so the two forms agree. Nothing is kept between calls,
 * and the report is const, so a helper that has to fill something in works on a copy.
 */
#include "import_report.h"

#include "errors.h"
#include "json.h"
#include "paths.h"
#include "report_print.h"
#include "text_util.h"

namespace plughost {

namespace {

// The units differ: rebuilt, copied, unchanged and removed count files, failures counts sources
// and members, rounded and nearest count pixels.
struct Totals {
  uint64_t rebuilt = 0, copied = 0, unchanged = 0, removed = 0, failures = 0, framesEdited = 0, rounded = 0,
           nearest = 0;
};

// A file that was not written counts as unchanged whatever the result of its source. A rebuilt
// source with three files, one of them already in place, adds 2 to rebuilt and 1 to unchanged.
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
    // The comparison adds 1 for a source that failed as a whole, and refused members count one
    // each: a rebuilt archive with two refused members adds 2.
    t.failures += (s.result == SourceResult::Failed) + s.refusedMembers.size();
    t.removed += s.removed.size();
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
    // A copy, because each record still needs its source's index and display name; the moves below
    // empty this copy and leave the report whole.
    std::vector<FailureRecord> of = s.refusedMembers;
    if (s.result == SourceResult::Failed && s.failure) of.push_back(*s.failure);
    for (FailureRecord& f : of) {
      f.source = i;
      f.display = s.display;
      failures.push_back(std::move(f));
    }
  }
  return failures;
}

// Every warning of the run: the folder's, then the sources' in their order.
std::vector<std::string> warningsOf(const ImportReport& report) {
  std::vector<std::string> warnings = report.warnings;
  for (const SourceOutcome& s : report.sources) warnings.insert(warnings.end(), s.warnings.begin(), s.warnings.end());
  return warnings;
}

}  // namespace

// Warnings and failures go to err even without summary. The verbose lines do not depend on summary
// either, but the removed lines do.
void printImport(const ImportReport& report, const std::filesystem::path& modDir, bool summary, bool verbose,
                 std::ostream& out, std::ostream& err) {
  for (const std::string& w : warningsOf(report)) err << "plughost: warning: " << w << "\n";
  printFailures(failuresOf(report), err);
  if (verbose)
    for (const SourceOutcome& s : report.sources)
      for (const PlacedFile& f : s.files)
        if (f.written)
          out << (s.result == SourceResult::Rebuilt ? "rebuilt: " : "copied: ") << printable(f.below) << "\n";
  if (!summary) return;
  for (const SourceOutcome& s : report.sources)
    for (const std::string& below : s.removed)
      out << "removed: " << printable(below) << " (the game's own again: its edit is undone or refused)\n";
  const Totals t = totalsOf(report);
  out << "rebuilt: " << t.rebuilt << " file" << (t.rebuilt == 1 ? "" : "s");
  // Parts that are zero drop out of the line, while rebuilt, copied, already in place and failures
  // are printed even at 0.
  if (t.framesEdited) out << " with " << t.framesEdited << " edited frame" << (t.framesEdited == 1 ? "" : "s");
  if (t.rounded) out << ", " << t.rounded << " pixels rounded";
  if (t.nearest) out << ", " << t.nearest << " pixels mapped to the nearest colour";
  out << "; copied from the game: " << t.copied << ", already in place: " << t.unchanged;
  if (t.removed) out << ", removed: " << t.removed;
  out << "; failures: " << t.failures << "\n";
  out << "folder: " << printable(genericPathText(modDir)) << "\n";  // with '/', as the sources' lines
}

void printImportJson(const ImportReport& report, std::ostream& out) {
  for (const SourceOutcome& s : report.sources)
    for (const PlacedFile& f : s.files) {
      json::Object line;
      // A file already in place has no type of its own: it shows by written being false.
      line.add("type", s.result == SourceResult::Rebuilt ? "rebuilt" : "copied")
          .add("source", s.display)
          .add("file", f.below)
          .add("written", f.written);
      // These figures belong to the whole source and are repeated for each of its files, so adding
      // them up over the lines counts a source with two files twice. The summary line has the
      // sums.
      if (s.result == SourceResult::Rebuilt)
        line.add("framesEdited", s.framesEdited)
            .add("roundedPixels", s.roundedPixels)
            .add("nearestPixels", s.nearestPixels);
      out << line.str() << "\n";
    }
  for (const SourceOutcome& s : report.sources)
    for (const std::string& below : s.removed) {
      json::Object line;
      line.add("type", "removed").add("source", s.display).add("file", below);
      out << line.str() << "\n";
    }
  for (const std::string& w : warningsOf(report)) {
    json::Object line;
    line.add("type", "warning").add("reason", w);
    out << line.str() << "\n";
  }
  for (const FailureRecord& f : failuresOf(report)) out << failureJson(f) << "\n";
  const Totals t = totalsOf(report);
  json::Object summary;
  summary.add("type", "summary")
      .add("rebuilt", t.rebuilt)
      .add("copied", t.copied)
      .add("unchanged", t.unchanged)
      .add("removed", t.removed)
      .add("failures", t.failures)
      .add("framesEdited", t.framesEdited)
      .add("roundedPixels", t.rounded)
      .add("nearestPixels", t.nearest)
      .add("interrupted", report.interrupted);
  out << summary.str() << "\n";
}

// An interrupt outranks failures. One refused member is enough for kExitFailed, although its
// archive was rebuilt.
int exitCodeOf(const ImportReport& report) {
  if (report.interrupted) return kExitInterrupted;
  for (const SourceOutcome& s : report.sources)
    if (s.result == SourceResult::Failed || !s.refusedMembers.empty()) return kExitFailed;
  return kExitOk;
}

}  // namespace plughost
