#include "rebase.h"

#include <algorithm>
#include <map>

#include "conflicts_page.h"
#include "content_hash.h"
#include "convert.h"
#include "errors.h"
#include "file_bytes.h"
#include "folder_identity.h"
#include "json_text.h"
#include "output_stage.h"
#include "paths.h"
#include "plain_path.h"
#include "rebase_plan.h"
#include "text_util.h"

namespace plughost {

namespace {

using text::jsonString;
using versions::RebaseEdit;
using versions::RebaseOutcome;

constexpr uint64_t kMaxEditBytes = uint64_t{1} << 30;

ConvertOptions convertOptionsOf(const RebaseOptions& options, const versions::OldConvert& old) {
  ConvertOptions o;
  o.inputs = {options.onto};
  o.output = options.output;
  o.jobs = options.jobs;
  o.match = old.pictures.match;
  o.pngLevel = old.pictures.pngLevel;
  o.opaque = old.pictures.opaque;
  o.keyColour = old.pictures.keyColour;
  o.fps = old.fps;
  o.animate = old.animate;
  o.sheet = old.sheet;
  o.palette = old.palette;
  o.summary = false;
  return o;
}

// The files below gone/ in the new folder: an earlier rebase's kept edits
// (the journal knows no user's file, so a run after it has no record of them).
std::vector<std::string> goneThere(const std::filesystem::path& folder) {
  std::vector<std::string> paths;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(osPath(folder / "gone"), ec))
    if (entry.is_regular_file(ec) && !entry.is_symlink(ec)) {
      const std::string path = "gone/" + pathText(entry.path().filename());
      if (keep::isPlainPath(path)) paths.push_back(path);
    }
  return paths;
}

// The edits an earlier run into the folder kept below gone/, by the hash of
// their bytes (a run's own records, and the files of a run whose records
// were lost): there is no frame to know them by.
std::multimap<std::string, OutputRecord> goneFilesThere(const OutputStage& output,
                                                        const std::filesystem::path& folder) {
  std::vector<OutputRecord> files = output.userRunFiles();
  for (const std::string& path : goneThere(folder)) files.push_back({.path = path, .role = OutputRole::UserEdit});
  std::multimap<std::string, OutputRecord> byHash;
  if (files.empty()) return byHash;
  const roundtrip::ConfinedFiles there(folder);
  for (const OutputRecord& f : files) {
    roundtrip::Bytes bytes;
    std::string error;
    if (keep::isPlainPath(f.path) && there.readWhole(f.path, kMaxEditBytes, bytes, error))
      byHash.emplace(keep::contentHash(bytes), f);
  }
  return byHash;
}

// An edit an earlier run kept below gone/: kept there again.
bool keptBelowGone(RebaseEdit& e, std::multimap<std::string, OutputRecord>& there, OutputStage& output) {
  const auto at = there.find(keep::contentHash(e.bytes));
  if (at == there.end()) return false;
  e.taken = true;
  if (e.outcome != RebaseOutcome::Twice) e.outcome = RebaseOutcome::Gone;
  e.mine = at->second.path;
  OutputRecord kept = e.old;
  kept.path = e.mine;
  kept.role = OutputRole::UserEdit;
  output.keepUserRunFile(kept);
  there.erase(at);
  return true;
}

// The edits an earlier run into the folder carried or kept beside their
// frames, in the sources it finished (which are not done again): known by
// the frame, the user's files under the source's record. Not by their bytes:
// an edit carried by colour has other bytes, and two edits may have the same.
// A conflict's copy is looked at first, so that a frame the modder edited
// after it stays a conflict's.
void takenThere(versions::RebasePlan& plan, const OutputStage& output, const std::vector<Source>& sources) {
  for (const bool copies : {true, false})
    for (size_t slot = 0; slot < sources.size(); ++slot)
      if (output.kept(slot))
        for (const OutputRecord& o : output.record(slot).outputs) {
          if (!o.edited || (o.role == OutputRole::UserEdit) != copies) continue;
          const std::optional<size_t> index = plan.editOnto(sources[slot].below, o);
          if (!index) continue;
          RebaseEdit& e = plan.edits()[*index];
          e.taken = true;
          e.outcome = copies ? RebaseOutcome::Changed : RebaseOutcome::Carried;
          e.note = "as an earlier run into this folder left it";
          (copies ? e.mine : e.frame) = o.path;
        }
}

// A name of its own for an edit whose frame is gone: its old path, flat.
std::string goneName(const std::string& path) {
  std::string name = path.size() > 4 && path.ends_with(".png") ? path.substr(0, path.size() - 4) : path;
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

// Once every source is done: the edits no frame took, kept below gone/.
void keepGone(OutputStage& output, const std::vector<Source>& sources, const std::filesystem::path& folder,
              versions::RebasePlan& plan, std::ostream& err) {
  std::vector<RebaseEdit>& edits = plan.edits();
  takenThere(plan, output, sources);
  std::multimap<std::string, OutputRecord> gone = goneFilesThere(output, folder);
  for (RebaseEdit& e : edits) {
    if (e.taken || keptBelowGone(e, gone, output)) continue;
    OutputRecord meta = e.old;
    meta.role = OutputRole::UserEdit;
    std::string error;
    // An edit no frame takes: its frame is gone, or it is a sheet's second edit of a frame.
    if (e.outcome != RebaseOutcome::Twice) e.outcome = RebaseOutcome::Gone;
    if (!output.writeUserRunFile(output.runStem("gone", goneName(e.old.path)), ".mine.png", meta, e.bytes, error,
                                 &e.mine))
      err << "plughost: the edit " << printable(e.old.path) << " could not be kept: " << printable(error) << "\n";
  }
}

// The old frame of each conflict, for the page, where the old version still has it.
void writeOldFrames(OutputStage& output, versions::RebasePlan& plan) {
  for (RebaseEdit& e : plan.edits()) {
    if (!versions::isConflict(e.outcome)) continue;
    std::string reason;
    const std::optional<std::vector<uint8_t>> png = plan.oldFramePng(e, reason);
    OutputRecord meta;
    meta.role = OutputRole::Gallery;
    if (!png || !output.writeRunFile(output.runStem("old-frames", goneName(e.old.path)), ".old.png", meta, *png, reason,
                                     &e.was))
      e.wasMissing = reason;
  }
}

// conflicts.html, when there are conflicts.
void writeConflictsPage(OutputStage& output, versions::RebasePlan& plan, std::ostream& err) {
  const std::vector<RebaseEdit>& edits = plan.edits();
  if (std::none_of(edits.begin(), edits.end(), [](const RebaseEdit& e) { return versions::isConflict(e.outcome); }))
    return;
  writeOldFrames(output, plan);
  const std::string page = versions::conflictsPage(edits);
  OutputRecord meta;
  meta.role = OutputRole::Gallery;
  std::string error;
  if (!output.writeRunFile(output.pageStem("conflicts"), ".html", meta,
                           {reinterpret_cast<const uint8_t*>(page.data()), page.size()}, error))
    err << "plughost: the conflicts page could not be written: " << printable(error) << "\n";
}

void printLine(const RebaseEdit& e, bool json, std::ostream& out) {
  const bool conflict = versions::isConflict(e.outcome);
  if (json) {
    out << "{\"type\":\"" << (conflict ? "conflict" : "carried") << "\",\"reason\":\"" << outcomeName(e.outcome)
        << "\",\"detail\":" << jsonString(e.note) << ",\"edit\":" << jsonString(e.sheet.empty() ? e.old.path : e.sheet)
        << ",\"sheetFrame\":" << (e.sheet.empty() ? -1 : e.old.frame) << ",\"frame\":" << jsonString(e.frame)
        << ",\"mine\":" << jsonString(e.mine) << "}\n";
    return;
  }
  if (!conflict) return;
  out << "conflict: " << versions::editName(e) << " (" << outcomeName(e.outcome)
      << (e.note.empty() ? std::string() : "; " + printable(e.note)) << "): the edit is kept as "
      << (e.mine.empty() ? std::string("(not written)") : printable(e.mine));
  if (!e.frame.empty()) out << " beside " << printable(e.frame);
  out << "\n";
}

}  // namespace

// NEW_PNG_DIR may not be PNG_DIR, nor hold it, nor lie in it: the run would
// write its frames in among the edits it carries.
void checkApart(const RebaseOptions& options) {
  std::error_code ec;
  const keep::FolderRelation relation = keep::relateFolders(options.output, options.pngDir, ec);
  if (!ec && relation == keep::FolderRelation::Apart) return;
  if (ec) throw FatalError("cannot tell where " + printable(pathText(options.output)) + " lies: " + ec.message());
  throw UsageError("the output folder and PNG_DIR (" + printable(pathText(options.pngDir)) +
                   ") must lie apart; give another output folder");
}

int runRebase(const PluginSet& plugins, const RebaseOptions& options, std::ostream& out, std::ostream& err) {
  checkApart(options);
  versions::RebasePlan plan(plugins, options.pngDir, options.onto, options.jobs, options.output);
  for (const std::string& warning : plan.warnings()) err << "plughost: warning: " << warning << "\n";
  ConvertOptions convert = convertOptionsOf(options, plan.settings());
  convert.carried = plan.provider();
  convert.beforeFinish = [&](OutputStage& output, const std::vector<Source>& sources) {
    keepGone(output, sources, options.output, plan, err);
    writeConflictsPage(output, plan, err);
  };
  const int code = runConvert(plugins, convert, out, err);
  size_t carried = 0, conflicts = 0, pending = 0;
  for (const RebaseEdit& e : plan.edits()) {
    if (e.outcome == RebaseOutcome::Pending) {
      ++pending;  // the run stopped before it: the next run carries it
      continue;
    }
    printLine(e, options.json, out);
    ++(versions::isConflict(e.outcome) ? conflicts : carried);
  }
  if (options.json)
    out << "{\"type\":\"summary\",\"carried\":" << carried << ",\"conflicts\":" << conflicts
        << ",\"pending\":" << pending << "}\n";
  else if (options.summary)
    out << carried << " edits carried, " << conflicts << " conflicts"
        << (pending ? ", " + std::to_string(pending) + " not reached (run it again)" : std::string()) << "\n";
  if (code != 0) return code;
  return conflicts != 0 ? 1 : 0;
}

}  // namespace plughost
