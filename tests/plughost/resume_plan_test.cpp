// The resume plan: which sources an earlier run recorded are kept and which
// are done again, one row per way a record can stop standing.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "resume_plan.h"

namespace {

using plughost::Resume;

struct Row {
  const char* what;
  bool inRun = true;
  bool complete = true;
  uint64_t sizeNow = 100;
  int64_t modifiedNow = 7;
  std::string problem;    // the source cannot be read now
  bool force = false;     // --force, or other settings
  std::string extrasNow;  // the extras the source would get now
  bool fileGone = false;  // a recorded frame was removed
  bool paletteBroken = false;
  bool sameBytes = false;  // the hash of the source now is the recorded one
  Resume expected = Resume::Keep;
};

TEST(ResumePlan, KeepsOnlyWhatStillStands) {
  const Row rows[] = {
      {.what = "unchanged and complete"},
      {.what = "not in this run: left as it is", .inRun = false, .complete = false, .force = true},
      {.what = "left unfinished", .complete = false, .expected = Resume::Redo},
      {.what = "size changed", .sizeNow = 101, .expected = Resume::Redo},
      {.what = "time and bytes changed", .modifiedNow = 8, .expected = Resume::Redo},
      {.what = "time changed, bytes the same (copied, touched)", .modifiedNow = 8, .sameBytes = true},
      {.what = "size changed, whatever the hash says", .sizeNow = 101, .sameBytes = true, .expected = Resume::Redo},
      {.what = "unreadable now", .problem = "a FIFO", .expected = Resume::Redo},
      {.what = "forced", .force = true, .expected = Resume::Redo},
      {.what = "other extras now (--animate added)", .extrasNow = "animate", .expected = Resume::Redo},
      {.what = "a frame removed from the folder", .fileGone = true, .expected = Resume::Redo},
      {.what = "its palette's swatch removed", .paletteBroken = true, .expected = Resume::Redo},
  };
  for (const Row& row : rows) {
    plughost::SourceRecord prior;
    prior.size = 100;
    prior.modified = 7;
    prior.complete = row.complete;
    prior.outputs.push_back({.path = "a.spr.0.png"});
    prior.outputs.push_back({.path = "", .palette = "p1"});  // an empty frame linking a palette
    plughost::Source now;
    now.size = row.sizeNow;
    now.modified = row.modifiedNow;
    now.problem = row.problem;
    plughost::ResumeFacts facts;
    facts.force = row.force;
    facts.extras = [&](const plughost::SourceRecord&) { return row.extrasNow; };
    facts.onDisk = [&](const plughost::OutputRecord& o) { return !(row.fileGone && o.path == "a.spr.0.png"); };
    facts.paletteWhole = [&](const std::string& palette) { return !(row.paletteBroken && palette == "p1"); };
    facts.sameBytes = [&](const plughost::SourceRecord&, const plughost::Source&) { return row.sameBytes; };
    EXPECT_EQ(plughost::resumePlan(prior, row.inRun ? &now : nullptr, facts), row.expected) << row.what;
  }
}

}  // namespace
