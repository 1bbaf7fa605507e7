#include "watch_loop.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>

#include "durable_folder.h"
#include "errors.h"
#include "file_bytes.h"
#include "file_watch.h"
#include "import_report.h"
#include "mod_folder.h"
#include "os.h"
#include "paths.h"
#include "run_lock.h"
#include "settle.h"
#include "text_util.h"
#include "watch_lines.h"

namespace plughost::watch {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// How long a wait for change events lasts at most, so that a stop signal
// that came just before it is seen soon.
constexpr auto kLongestWait = 250ms;
// A file that stays incomplete or missing this many settle times after its
// burst is taken as it is: its decode fails, or its frame goes back to the
// game's, as in an import.
constexpr int kMostWaits = 10;
const std::string kManifest = "manifest.json";

// The last 12 bytes of every whole PNG file: its IEND chunk.
constexpr std::array<uint8_t, 12> kIend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};

enum class FileState { Complete, Incomplete, Missing };

// Whether a file of PNG_DIR is there and, for a PNG, whole: an editor's
// write in pieces is not read before its last piece.
FileState stateOf(const keep::ConfinedTree& tree, const std::string& path) {
  std::error_code ec;
  const keep::FileStream file = tree.openRead(path, ec);
  if (!file) return tree.kind(path) == keep::EntryKind::Missing ? FileState::Missing : FileState::Complete;
  if (!path.ends_with(".png")) return FileState::Complete;
  std::array<uint8_t, 12> tail{};
  const bool read = std::fseek(file.get(), -static_cast<long>(tail.size()), SEEK_END) == 0 &&
                    std::fread(tail.data(), 1, tail.size(), file.get()) == tail.size();
  return read && tail == kIend ? FileState::Complete : FileState::Incomplete;
}

// Which source of the plan each file of PNG_DIR belongs to, by the source's
// path in MOD_DIR (the key that outlives a new plan).
struct Owners {
  std::map<std::string, std::string> sourceOf;    // file of PNG_DIR -> source's below
  std::map<std::string, size_t> indexOf;          // source's below -> its place in the plan
  std::map<std::string, std::string> ofOriginal;  // the game's file (its path, generic) -> source's below

  explicit Owners(const roundtrip::ImportPlan& plan) {
    for (size_t i = 0; i < plan.sources.size(); ++i) {
      const roundtrip::PlannedSource& s = plan.sources[i];
      if (s.treatment == roundtrip::Treatment::Copy) continue;
      indexOf[s.below] = i;
      ofOriginal[genericPathText(s.original.lexically_normal())] = s.below;
      for (const roundtrip::ImagePngs& image : s.images) {
        for (const roundtrip::FramePng& f : image.frames) sourceOf[f.path] = s.below;
        for (const std::string* extra : {&image.sheet, &image.atlas})
          if (!extra->empty()) sourceOf[*extra] = s.below;
      }
    }
  }
};

class Watcher {
 public:
  Watcher(const PluginSet& plugins, const WatchOptions& options, WatchLines& lines)
      : plugins_(plugins),
        options_(options),
        lines_(lines),
        pngDir_(options.import.pngDir),
        watch_(openWatch()),
        plan_(roundtrip::planImport(options.import, pngDir_)),
        owners_(plan_),
        gameWatches_(openGameWatches()),
        mod_(options.import.modDir, options.import.force, options.import.changedOnly),
        settle_(options.settle) {}

  ImportReport importAll() {
    bool waited = false;
    const auto lock = waitForPngDir(waited);
    if (waited) reloadPlan();  // the run that held PNG_DIR may have written a new manifest
    return roundtrip::importInto(plugins_, options_.import, plan_, pngDir_, mod_);
  }

  // Until a stop signal.
  void run() {
    lines_.watching(options_.import.pngDir, options_.settle);
    while (!os::stopRequested()) {
      take(waitForChanges());
      takeGameChanges();
      std::vector<Settled> due = settle_.due(Clock::now());
      if (due.empty()) continue;
      // Files of no source wait too while a run holds PNG_DIR: a convert
      // longer than the settle time writes its manifest after them.
      const std::optional<keep::RunLock> lock = holdPngDir();
      if (!lock) {
        for (const Settled& s : due) settle_.again(s, Clock::now());
        continue;
      }
      takeUnowned(due);
      if (!due.empty()) rebuildDue(std::move(due));
    }
  }

  void finish() { mod_.finish(); }

 private:
  std::unique_ptr<os::FolderWatch> openWatch() {
    std::error_code ec;
    std::unique_ptr<os::FolderWatch> watch = os::FolderWatch::open(options_.import.pngDir, ec);
    if (!watch) throw FatalError(pathProblem("cannot watch", options_.import.pngDir, ec));
    return watch;
  }

  // The game's folders watched too: a game file changed under the watcher
  // is imported again, and the import says what it makes of it. A folder
  // that cannot be watched is said, and the watch goes on without it.
  struct GameWatch {
    fs::path root;
    std::unique_ptr<os::FolderWatch> watch;
  };
  std::vector<GameWatch> openGameWatches() {
    std::vector<GameWatch> watches;
    for (const fs::path& root : plan_.gameRoots) {
      std::error_code ec;
      if (!fs::is_directory(fs::status(osPath(root), ec))) continue;
      std::unique_ptr<os::FolderWatch> watch = os::FolderWatch::open(root, ec);
      if (watch)
        watches.push_back({root, std::move(watch)});
      else
        lines_.note("warning", pathProblem("cannot watch the game folder", root, ec));
    }
    return watches;
  }

  void takeGameChanges() {
    for (const GameWatch& g : gameWatches_) {
      os::FolderChanges changes;
      if (const std::error_code ec = g.watch->wait(0ms, changes))
        throw FatalError(pathProblem("cannot watch", g.root, ec));
      const TimePoint now = Clock::now();
      for (const std::string& path : changes.paths) {
        const auto owner = owners_.ofOriginal.find(genericPathText((g.root / pathFromText(path)).lexically_normal()));
        if (owner != owners_.ofOriginal.end()) settle_.changed(owner->second, "", now);
      }
    }
  }

  os::FolderChanges waitForChanges() {
    const Clock::time_point now = Clock::now();
    auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kLongestWait);
    if (const std::optional<TimePoint> next = settle_.next())
      timeout = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(*next - now), 0ms, timeout);
    os::FolderChanges changes;
    if (const std::error_code ec = watch_->wait(timeout, changes))
      throw FatalError(pathProblem("cannot watch", options_.import.pngDir, ec));
    return changes;
  }

  // Each change given to the burst of its source; the manifest is a key of its own.
  void take(const os::FolderChanges& changes) {
    const TimePoint now = Clock::now();
    if (changes.overflow)  // events were lost: every source is looked at again
      for (const auto& [below, index] : owners_.indexOf) settle_.changed(below, "", now);
    for (const std::string& path : changes.paths) {
      if (path == kManifest) {
        settle_.changed(kManifestKey, path, now);
        continue;
      }
      const auto owner = owners_.sourceOf.find(path);
      if (owner != owners_.sourceOf.end())
        settle_.changed(owner->second, path, now);
      else if (!outputLayout().keeps(path))  // not PNG_DIR's lock, journal or temp areas
        settle_.changed(kUnownedKey, path, now);
    }
  }

  // The files of no source in the plan: they may be in the next one (a
  // convert writes its files before its manifest), so they wait while a new
  // manifest does, and are then given to their sources, or let go.
  void takeUnowned(std::vector<Settled>& due) {
    const auto unowned = std::find_if(due.begin(), due.end(), [](const Settled& s) { return s.key == kUnownedKey; });
    if (unowned == due.end()) return;
    const bool manifestDue =
        std::any_of(due.begin(), due.end(), [](const Settled& s) { return s.key == kManifestKey; });
    const TimePoint now = Clock::now();
    if (manifestDue || settle_.waiting(kManifestKey)) {
      settle_.again(*unowned, now);
    } else {
      for (const std::string& path : unowned->paths)
        if (const auto owner = owners_.sourceOf.find(path); owner != owners_.sourceOf.end())
          settle_.changed(owner->second, path, now);
    }
    due.erase(unowned);
  }

  // PNG_DIR's lock, held while its files are read, so that no convert or
  // rebase rewrites them meanwhile; nothing while one holds it (said once).
  std::optional<keep::RunLock> holdPngDir() {
    std::optional<keep::RunLock> lock;
    keep::LockHolder holder;
    std::error_code ec;
    const FolderLayout layout = outputLayout();
    const keep::LockAnswer answer = keep::RunLock::take(pngDir_.tree(), layout.at(layout.lock), lock, holder, ec);
    if (answer == keep::LockAnswer::Failed)
      throw FatalError(pathProblem("cannot lock", options_.import.pngDir / layout.lock, ec));
    if (answer == keep::LockAnswer::Busy && !saidBusy_) {
      lines_.note("waiting", "waiting: " + printable(pathText(options_.import.pngDir)) + " is being written by " +
                                 (holder.pid != 0 ? "process " + std::to_string(holder.pid) : "another run"));
    }
    saidBusy_ = answer == keep::LockAnswer::Busy;
    return lock;
  }

  std::optional<keep::RunLock> waitForPngDir(bool& waited) {
    for (;; waited = true) {
      std::optional<keep::RunLock> lock = holdPngDir();
      if (lock || os::stopRequested()) return lock;
      os::FolderChanges ignored;
      watch_->wait(kLongestWait, ignored);
    }
  }

  // A convert wrote a new manifest: the plan from it; one that cannot be
  // read keeps the plan there was.
  void reloadPlan() {
    try {
      roundtrip::ImportPlan plan = roundtrip::planImport(options_.import, pngDir_);
      const bool otherGame = plan.gameRoots != plan_.gameRoots;
      plan_ = std::move(plan);
      owners_ = Owners(plan_);
      // A convert of another game folder: its files are the ones to watch.
      if (otherGame) gameWatches_ = openGameWatches();
    } catch (const FatalError& e) {
      lines_.note("warning", std::string("the new manifest is not taken: ") + e.what());
    }
  }

  // Whether a file of the burst is still on its way: a source waits (up
  // to kMostWaits settle times) while one is missing or incomplete.
  bool stillComing(const Settled& s) {
    int& waits = waits_[s.key];
    for (const std::string& path : s.paths)
      if (!path.empty() && stateOf(pngDir_.tree(), path) != FileState::Complete && waits < kMostWaits) {
        ++waits;
        return true;
      }
    waits_.erase(s.key);
    return false;
  }

  void rebuildDue(std::vector<Settled> due) {
    const auto manifest = std::find_if(due.begin(), due.end(), [](const Settled& s) { return s.key == kManifestKey; });
    if (manifest != due.end()) {
      reloadPlan();
      due.erase(manifest);
    }
    for (const Settled& s : due) {
      const auto index = owners_.indexOf.find(s.key);
      if (index == owners_.indexOf.end() || os::stopRequested()) continue;
      if (stillComing(s)) {
        settle_.again(s, Clock::now());
        continue;
      }
      rebuild(s, index->second);
    }
  }

  std::map<std::string, std::optional<keep::FileFacts>> factsOf(const Settled& s) const {
    std::map<std::string, std::optional<keep::FileFacts>> facts;
    for (const std::string& path : s.paths) facts[path] = pngDir_.tree().facts(path);
    return facts;
  }

  void rebuild(const Settled& s, size_t index) {
    const auto before = factsOf(s);
    const Clock::time_point start = Clock::now();
    const std::vector<SourceOutcome> outcome =
        roundtrip::importSources(plugins_, options_.import, plan_, pngDir_, mod_, {index});
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // A file written again while it was read: its failure is no refusal of
    // an edit but a half-written file, and the new burst rebuilds it.
    take(waitNoLonger());
    if (outcome.front().result == SourceResult::Failed && (settle_.waiting(s.key) || factsOf(s) != before)) {
      settle_.changed(s.key, *s.paths.begin(), Clock::now());
      return;
    }
    lines_.outcome(outcome.front(), ms);
  }

  os::FolderChanges waitNoLonger() {
    os::FolderChanges changes;
    if (const std::error_code ec = watch_->wait(0ms, changes))
      throw FatalError(pathProblem("cannot watch", options_.import.pngDir, ec));
    return changes;
  }

  // No source has these paths: a source's is plain, never with '/' at its start.
  inline static const std::string kManifestKey = "/manifest";
  inline static const std::string kUnownedKey = "/unowned";

  const PluginSet& plugins_;
  const WatchOptions& options_;
  WatchLines& lines_;
  roundtrip::ConfinedFiles pngDir_;
  std::unique_ptr<os::FolderWatch> watch_;  // opened before the first import, so that no save is missed
  roundtrip::ImportPlan plan_;
  Owners owners_;
  std::vector<GameWatch> gameWatches_;  // those of the plan's game folders
  roundtrip::ModFolder mod_;
  Settle settle_;
  std::map<std::string, int> waits_;
  bool saidBusy_ = false;
};

}  // namespace

int runWatch(const PluginSet& plugins, const WatchOptions& options, std::ostream& out, std::ostream& err) {
  WatchLines lines(options.json, options.quiet, out, err);
  Watcher watcher(plugins, options, lines);
  const ImportReport first = watcher.importAll();
  if (options.json)
    printImportJson(first, out);
  else
    printImport(first, options.import.modDir, !options.quiet, options.import.verbose, out, err);
  watcher.run();
  watcher.finish();
  err << "plughost: watch ended; " << printable(pathText(options.import.modDir)) << " is the game as edited\n";
  return kExitInterrupted;
}

}  // namespace plughost::watch
