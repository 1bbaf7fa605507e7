#include "watch_lines.h"

#include <cmath>

#include "json.h"
#include "paths.h"
#include "report_print.h"
#include "text_util.h"

namespace plughost::watch {

namespace {

// What a settled save came to: files rebuilt, the game's own file back (no
// edit left), or nothing written at all (the pixels did not change).
enum class Change { Rebuilt, Restored, Unchanged, Refused };

Change changeOf(const SourceOutcome& o) {
  if (o.result == SourceResult::Failed) return Change::Refused;
  bool written = false;
  for (const PlacedFile& f : o.files) written = written || f.written;
  if (!written) return Change::Unchanged;
  return o.result == SourceResult::Rebuilt ? Change::Rebuilt : Change::Restored;
}

const char* changeName(Change c) {
  switch (c) {
    case Change::Rebuilt: return "rebuilt";
    case Change::Restored: return "restored";
    case Change::Unchanged: return "unchanged";
    case Change::Refused: return "failure";
  }
  return "";
}

int64_t wholeMs(double ms) { return static_cast<int64_t>(std::llround(ms)); }

}  // namespace

void WatchLines::watching(const std::filesystem::path& pngDir, std::chrono::milliseconds settle) {
  const std::string folder = printable(pathText(pngDir));
  if (json_)
    out_ << json::Object().add("type", "watching").add("folder", folder).add("settleMs", settle.count()).str() << "\n";
  else if (!quiet_)
    out_ << "watching " << folder << " (settle " << settle.count() << " ms); Ctrl-C ends\n";
  out_.flush();
}

void WatchLines::outcome(const SourceOutcome& o, double ms) {
  const Change change = changeOf(o);
  if (change == Change::Refused && o.failure) {
    FailureRecord f = *o.failure;
    f.display = o.display;
    if (json_)
      out_ << failureJson(f) << "\n";
    else
      printFailures({f}, err_);
  } else if (json_) {
    json::Object line;
    line.add("type", changeName(change)).add("source", o.display).add("ms", wholeMs(ms));
    if (change == Change::Rebuilt) line.add("framesEdited", o.framesEdited);
    out_ << line.str() << "\n";
  } else if (change != Change::Unchanged || !quiet_) {
    out_ << changeName(change) << ": " << o.display;
    if (change == Change::Rebuilt) out_ << " (" << o.framesEdited << " frames edited)";
    if (change != Change::Unchanged) out_ << " in " << wholeMs(ms) << " ms";
    out_ << "\n";
  }
  out_.flush();
  err_.flush();
}

void WatchLines::note(const char* type, const std::string& message) {
  if (json_)
    out_ << json::Object().add("type", type).add("message", message).str() << "\n" << std::flush;
  else
    err_ << "plughost: " << message << "\n" << std::flush;
}

}  // namespace plughost::watch
