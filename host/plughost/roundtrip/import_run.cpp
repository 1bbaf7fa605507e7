#include "import_run.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>

#include "errors.h"
#include "file_bytes.h"
#include "folder_identity.h"
#include "import_plan.h"
#include "mod_folder.h"
#include "os.h"
#include "output_journal.h"
#include "paths.h"
#include "source_rebuild.h"
#include "text_util.h"
#include "unread_pngs.h"
#include "worker_pool.h"

namespace plughost::roundtrip {

namespace fs = std::filesystem;

namespace {

// A manifest larger than this is no manifest of ours.
constexpr uint64_t kMaxManifestBytes = uint64_t{1} << 30;

// The plan from PNG_DIR's manifest, and where its game lies.
ImportPlan readPlan(const ImportOptions& options, const ConfinedFiles& pngDir) {
  Bytes text;
  std::string error;
  const fs::path manifest = options.pngDir / "manifest.json";
  if (!pngDir.readWhole("manifest.json", kMaxManifestBytes, text, error))
    throw FatalError("cannot read " + printable(pathText(manifest)) + ": " + error);
  GameRoots roots{options.game, std::nullopt};
  if (!roots.game) roots.recorded = recordedInputRoots(pngDir.tree());
  ImportPlan plan;
  if (!readImportPlan(std::string(text.begin(), text.end()), roots, plan, error))
    throw FatalError(printable(pathText(manifest)) + ": " + error);
  return plan;
}

// Whether MOD_DIR is the folder or lies inside it, told by the identity of
// the folders (so that links and other spellings are seen through); MOD_DIR
// need not exist yet.
bool inside(const fs::path& mod, const fs::path& folder) {
  std::error_code ec;
  const keep::FolderRelation relation = keep::relateFolders(mod, folder, ec);
  return relation == keep::FolderRelation::Same || relation == keep::FolderRelation::OutputInsideInput;
}

void checkFolders(const ImportOptions& options, const ImportPlan& plan) {
  // A game folder that moved would fail every source alike: one line, with the way out.
  for (const fs::path& root : plan.gameRoots) {
    std::error_code ec;
    if (!fs::exists(osPath(root), ec))
      throw FatalError("the game folder " + printable(pathText(root)) + " is not there any more" +
                       (options.game ? "" : " (moved? give it with --game)"));
  }
  const std::string mod = printable(pathText(options.modDir));
  if (inside(options.modDir, options.pngDir))
    throw UsageError(mod + " lies inside the converted folder " + printable(pathText(options.pngDir)));
  for (const fs::path& root : plan.gameRoots)
    if (inside(options.modDir, root))
      throw UsageError(mod + " lies inside the game folder " + printable(pathText(root)));
}

// "N of M sources" on standard error while the run goes, redrawn at most
// ten times a second, and cleared at the end.
class Progress {
 public:
  Progress(bool shown, size_t total) : shown_(shown), total_(total) {}
  ~Progress() {
    if (shown_) std::fputs("\r\x1b[2K", stderr);
  }
  void done() {
    const size_t n = ++done_;
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    if (now - drawn_ < std::chrono::milliseconds(100) && n != total_) return;
    drawn_ = now;
    std::fprintf(stderr, "\r\x1b[2K%zu of %zu sources", n, total_);
    std::fflush(stderr);
  }

 private:
  const bool shown_;
  const size_t total_;
  std::atomic<size_t> done_{0};
  std::mutex mutex_;
  std::chrono::steady_clock::time_point drawn_{};
};

// Runs work(i) for i below count on up to jobs threads, until a stop.
void inParallel(size_t count, unsigned jobs, const std::function<void(size_t)>& work) {
  forEachIndex(count, jobs, work, 1, [] { return os::stopRequested(); });
}

// The files no rebuild wrote: copied as they are (unless --changed-only).
// A source whose rebuild failed is the game's file too, so that MOD_DIR
// stays a whole game (and an earlier import's rebuild of it goes back to the
// game's): copied, its failure still said.
void copyTheRest(const ImportPlan& plan, const ImportOptions& options, RebuildStage& stage, ImportReport& report) {
  inParallel(plan.sources.size(), options.jobs, [&](size_t i) {
    SourceOutcome& outcome = report.sources[i];
    if (stage.writtenByRebuild(plan.sources[i].below)) return;
    if (outcome.result == SourceResult::Left) outcome = stage.copy(plan.sources[i]);
    if (outcome.result != SourceResult::Failed || !outcome.failure || outcome.failure->code == FailureCode::WriteError)
      return;
    SourceOutcome copied = stage.copy(plan.sources[i]);
    outcome.files = std::move(copied.files);
  });
}

// --changed-only: MOD_DIR holds exactly the files that differ from the
// game's, so a file an earlier import wrote that this one did not rebuild
// (its edit undone, or refused now) is removed.
void removeUnchanged(const ImportPlan& plan, RebuildStage& stage, ModFolder& mod, ImportReport& report) {
  for (size_t i = 0; i < plan.sources.size() && !os::stopRequested(); ++i) {
    const std::string& below = plan.sources[i].below;
    if (!stage.writtenByRebuild(below) && mod.removeOurs(below)) report.sources[i].removed.push_back(below);
  }
}

}  // namespace

ImportPlan planImport(const ImportOptions& options, const ConfinedFiles& pngDir) {
  ImportPlan plan = readPlan(options, pngDir);
  checkFolders(options, plan);
  return plan;
}

ImportReport importInto(const PluginSet& plugins, const ImportOptions& options, const ImportPlan& plan,
                        const ConfinedFiles& pngDir, ModFolder& mod) {
  const auto start = std::chrono::steady_clock::now();
  RebuildStage stage(plugins, plan, options, pngDir, mod);
  ImportReport report;
  report.sources.resize(plan.sources.size());
  report.warnings = unreadPngs(pngDir, plan);
  {
    Progress progress(options.progress, plan.sources.size());
    inParallel(plan.sources.size(), options.jobs, [&](size_t i) {
      if (plan.sources[i].treatment != Treatment::Copy) report.sources[i] = stage.rebuild(plan.sources[i]);
      progress.done();
    });
  }
  if (options.changedOnly)
    removeUnchanged(plan, stage, mod, report);
  else
    copyTheRest(plan, options, stage, report);
  for (size_t i = 0; i < plan.sources.size(); ++i)
    report.sources[i].display = printable(plan.sources[i].record.display);
  report.interrupted = os::stopRequested();
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return report;
}

std::vector<SourceOutcome> importSources(const PluginSet& plugins, const ImportOptions& options, const ImportPlan& plan,
                                         const ConfinedFiles& pngDir, ModFolder& mod,
                                         const std::vector<size_t>& which) {
  ImportOptions again = options;
  again.changedOnly = false;  // a source whose edits are all undone is the game's file again
  mod.beginPass();
  RebuildStage stage(plugins, plan, again, pngDir, mod);
  std::vector<SourceOutcome> outcomes(which.size());
  inParallel(which.size(), options.jobs, [&](size_t k) {
    const PlannedSource& source = plan.sources.at(which[k]);
    outcomes[k] = source.treatment == Treatment::Copy ? stage.copy(source) : stage.rebuild(source);
    outcomes[k].display = printable(source.record.display);
  });
  return outcomes;
}

ImportReport runImport(const PluginSet& plugins, const ImportOptions& options) {
  const ConfinedFiles pngDir(options.pngDir);
  const ImportPlan plan = planImport(options, pngDir);
  ModFolder mod(options.modDir, options.force, options.changedOnly);
  ImportReport report = importInto(plugins, options, plan, pngDir, mod);
  mod.finish();
  return report;
}

}  // namespace plughost::roundtrip
