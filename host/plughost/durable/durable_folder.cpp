#include "durable_folder.h"

#include <algorithm>
#include <cerrno>

#include "errors.h"
#include "journal.h"
#include "journal_rewrite.h"
#include "os.h"
#include "paths.h"
#include "text_util.h"

namespace plughost {

namespace fs = std::filesystem;

namespace {

keep::ConfinedTree openTree(const fs::path& root) {
  std::error_code ec;
  std::optional<keep::ConfinedTree> tree = keep::ConfinedTree::open(root, ec);
  if (!tree) throw FatalError(pathProblem("cannot write to", root, ec));
  return std::move(*tree);
}

bool allDigits(const std::string& text, size_t from, size_t end) {
  if (from >= end) return false;
  for (size_t i = from; i < end; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// Whether a folder named like a temp area holds only what a run puts there:
// worker folders w<n> of <n>.part files. Anything else (a folder of the
// user's that happens to have such a name) is left alone.
bool holdsOnlyTempFiles(const keep::ConfinedTree& tree, const std::string& area) {
  std::vector<keep::TreeEntry> workers, parts;
  if (tree.list(area, workers)) return false;
  for (const keep::TreeEntry& w : workers) {
    if (w.kind != keep::EntryKind::Folder || w.name[0] != 'w' || !allDigits(w.name, 1, w.name.size())) return false;
    parts.clear();
    if (tree.list(area + "/" + w.name, parts)) return false;
    for (const keep::TreeEntry& p : parts)
      if (p.kind != keep::EntryKind::File || !p.name.ends_with(".part") || !allDigits(p.name, 0, p.name.size() - 5))
        return false;
  }
  return true;
}

// Trivially destructible on purpose: with mingw-w64's static winpthreads a
// thread_local that has a destructor hangs the thread's exit (and the join).
struct WorkerArea {
  uint64_t folder = 0;  // the serial number of the folder, 0 for none
  size_t number = 0;
};
std::atomic<uint64_t> foldersMade{0};
thread_local WorkerArea workerArea;

}  // namespace

bool FolderLayout::keeps(const std::string& path) const {
  if (!home.empty()) return path == home || path.starts_with(home + "/");
  return path == lock || path == journal || path == keep::rewriteNameOf(journal) || path.starts_with(tempPrefix);
}

FolderLayout outputLayout() { return {"", keep::kLockName, keep::kJournalName, ".plughost-tmp-"}; }

FolderLayout modLayout() { return {".plughost", "lock", "journal", "tmp-"}; }

DurableFolder::DurableFolder(fs::path root, FolderLayout layout)
    : root_(std::move(root)), layout_(std::move(layout)), tree_(openTree(root_)), serial_(++foldersMade) {
  if (!layout_.home.empty())
    if (const std::error_code ec = tree_.makeFolders(layout_.home))
      throw FatalError(pathProblem("cannot write to", root_ / pathFromText(layout_.home), ec));
  takeLock();
}

DurableFolder::~DurableFolder() {
  if (!temp_.empty() && !keptTwins_) tree_.removeTree(temp_);
}

void DurableFolder::close(bool journalSynced) {
  if (!temp_.empty() && (journalSynced || !keptTwins_)) tree_.removeTree(temp_);
  temp_.clear();
}

std::string DurableFolder::noSpaceLine() const {
  return "no space left on the device of " + printable(pathText(root_));
}

void DurableFolder::takeLock() {
  std::error_code ec;
  keep::LockHolder holder;
  switch (keep::RunLock::take(tree_, layout_.at(layout_.lock), lock_, holder, ec)) {
    case keep::LockAnswer::Taken: return;
    case keep::LockAnswer::Busy: {
      std::string who = "another plughost run";
      if (holder.pid != 0) who += " (process " + std::to_string(holder.pid) + ", started " + holder.startedText() + ")";
      throw FatalError(printable(pathText(root_)) + " is in use by " + who +
                       "; wait until it ends, or give another output folder");
    }
    case keep::LockAnswer::Failed: break;
  }
  throw FatalError(pathProblem("cannot lock", root_, ec));
}

// With the lock held, every temp area left in the folder is that of a run
// that is gone (killed, or the machine went down).
std::vector<std::string> DurableFolder::staleTempAreas() const {
  std::vector<keep::TreeEntry> entries;
  tree_.list(layout_.home, entries);
  std::vector<std::string> stale;
  for (const keep::TreeEntry& entry : entries) {
    const std::string area = layout_.at(entry.name);
    if (entry.kind == keep::EntryKind::Folder && entry.name.starts_with(layout_.tempPrefix) && area != temp_ &&
        holdsOnlyTempFiles(tree_, area))
      stale.push_back(area);
  }
  return stale;
}

std::vector<keep::FileIdentity> DurableFolder::staleTwins(const TwinRun& run) const {
  const std::vector<std::string> stale = staleTempAreas();
  if (std::find(stale.begin(), stale.end(), run.area) == stale.end()) return {};
  return twinsIn(tree_, run);
}

std::map<std::string, keep::FileFacts> DurableFolder::filesWith(const std::vector<keep::FileIdentity>& identities,
                                                                const TwinRun& run) const {
  return plughost::filesWith(
      tree_, identities, [this](const std::string& path) { return layout_.keeps(path); }, run);
}

void DurableFolder::makeTempArea() {
  for (const std::string& stale : staleTempAreas()) tree_.removeTree(stale);
  for (unsigned n = 0;; ++n) {
    const std::string area =
        layout_.at(layout_.tempPrefix + std::to_string(os::processId()) + (n ? "-" + std::to_string(n) : ""));
    if (tree_.kind(area) != keep::EntryKind::Missing) {
      if (n > 100) throw FatalError("cannot make a temp area in " + printable(pathText(root_)));
      continue;
    }
    if (const std::error_code ec = tree_.makeFolders(area)) throw FatalError(pathProblem("cannot write to", root_, ec));
    temp_ = area;
    return;
  }
}

std::string DurableFolder::tempFile() {
  // A folder of its own for each worker: one folder for every thread's files
  // makes the threads wait for each other in the file system.
  if (workerArea.folder != serial_) {
    workerArea.folder = serial_;
    workerArea.number = workerAreas_++;
    tree_.makeFolders(temp_ + "/w" + std::to_string(workerArea.number));
  }
  return temp_ + "/w" + std::to_string(workerArea.number) + "/" + std::to_string(tempCounter_++) + ".part";
}

Filled DurableFolder::fill(const std::string& temp, const Fill& fill) {
  Filled filled;
  std::error_code ec;
  keep::FileStream file = tree_.createFile(temp, ec);
  errno = 0;
  filled.ok = file && fill(file.get(), filled.error);
  filled.errorNumber = file ? errno : errnoOf(ec);
  // The stream handed to the system here, and checked: a failed flush (a
  // full disk) leaves a short file, and the close after it may still say
  // nothing went wrong, as the stream has let the bytes go.
  if (filled.ok && std::fflush(file.get()) != 0) {
    filled.ok = false;
    filled.errorNumber = errno;
    filled.error = "cannot finish the file: " + errorWords(errno);
  }
  if (filled.ok) {
    const int64_t end = filePosition(file.get());
    filled.bytes = end > 0 ? static_cast<uint64_t>(end) : 0;
    filled.facts = file.facts();  // from the open file: no lookup by path
  }
  if (!file)
    filled.error = "cannot create a file in " + printable(pathText(root_ / pathFromText(temp_))) + ": " +
                   errorWords(filled.errorNumber);
  if (!file.close() && filled.ok) {
    filled.ok = false;
    filled.errorNumber = errno;
    filled.error = "cannot finish the file: " + errorWords(errno);
  }
  if (!filled.ok) tree_.removeFile(temp);
  return filled;
}

std::error_code DurableFolder::place(const std::string& temp, const std::string& path, bool replace,
                                     std::optional<JournalProgress> recorded) {
  // replace: the command hands out only a file of its own (or any, when asked) as free.
  const auto move = [&] { return replace ? tree_.moveReplace(temp, path) : tree_.moveNoReplace(temp, path); };
  if (!recorded) return move();
  std::error_code ec = tree_.linkNoReplace(temp, path);
  // A link cannot replace: the file there goes first.
  if (ec == std::errc::file_exists && replace && !tree_.removeFile(path)) ec = tree_.linkNoReplace(temp, path);
  if (ec == std::errc::not_supported) return move();
  if (ec) return ec;
  keptTwins_ = true;
  twins_.keep(recorded->written, temp);
  removeTwins(recorded->durable);
  return {};
}

void DurableFolder::removeTwins(uint64_t durable) {
  for (const std::string& due : twins_.due(durable)) tree_.removeFile(due);
}

}  // namespace plughost
