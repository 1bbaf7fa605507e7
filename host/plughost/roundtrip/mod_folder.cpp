/*
 * Places files in MOD_DIR for several threads at once and keeps the list of what imports wrote
 * there. The constructor takes the lock, sweeps old temp areas, makes its own and loads the
 * record; place() then decides, path by path, whether a file may be written, and moves it in from
 * the temp area; saveRecord() stores the list at the end. One mutex guards the claimed and written
 * paths, the changed flag and the counter, and is held only for those short steps, never while a
 * file is read or written.
 */
#include "mod_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "errors.h"
#include "folder_identity.h"
#include "json.h"
#include "json_value.h"
#include "os.h"
#include "paths.h"
#include "text_util.h"

namespace plughost::roundtrip {

namespace fs = std::filesystem;

namespace {

// Also the step by which sameContent moves its offset, so its buffers must keep this size.
constexpr size_t kChunk = size_t{1} << 20;
// The process id follows it. clearTempAreas finds old areas by this prefix, and claim refuses a
// path that begins with it.
constexpr const char* kTempPrefix = ".plughost-import-tmp-";
constexpr uint64_t kMaxRecordBytes = uint64_t{256} << 20;

// Without the slash: "a/b/c.dat" gives "a/b", and "c.dat" gives an empty string, for which place
// makes no folder.
std::string folderOf(const std::string& below) {
  const size_t slash = below.rfind('/');
  return slash == std::string::npos ? std::string() : below.substr(0, slash);
}

// Reads the next piece of content into buffer: from its file, or from its
// bytes at offset at; the number of bytes, 0 at the end.
size_t nextPiece(const Content& content, std::FILE* file, uint64_t at, std::vector<uint8_t>& buffer) {
  // A file keeps its own position, so at counts only for bytes in memory. A read error gives 0
  // just as the end does; callers tell them apart with ferror.
  if (file != nullptr) return std::fread(buffer.data(), 1, buffer.size(), file);
  if (at >= content.bytes.size()) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), content.bytes.size() - at));
  std::copy_n(content.bytes.begin() + static_cast<ptrdiff_t>(at), n, buffer.begin());
  return n;
}

}  // namespace

// The order matters: sweeping before the lock is held could delete the temp area of an import that
// is still running.
ModFolder::ModFolder(fs::path root, bool force) : root_(std::move(root)), force_(force) {
  std::error_code ec;
  tree_ = keep::ConfinedTree::open(root_, ec);
  if (!tree_) throw FatalError(pathProblem("cannot write to", root_, ec));
  keep::LockHolder holder;
  const keep::LockAnswer answer = keep::RunLock::take(*tree_, lock_, holder, ec);
  if (answer == keep::LockAnswer::Busy)
    throw FatalError(printable(pathText(root_)) + " is in use by another run of plughost (process " +
                     std::to_string(holder.pid) + ", since " + holder.startedText() + ")");
  if (answer == keep::LockAnswer::Failed) throw FatalError(pathProblem("cannot lock", root_, ec));
  clearTempAreas();
  temp_ = kTempPrefix + std::to_string(os::processId());
  if ((ec = tree_->makeFolders(temp_))) throw FatalError(pathProblem("cannot write to", root_, ec));
  // A constructor that throws gets no destructor call, so the temp area just made is removed by
  // hand.
  try {
    readRecord();
  } catch (...) {
    tree_->removeTree(temp_);
    throw;
  }
}

// The body runs before the members are destroyed, so the lock is still held while the temp area
// goes.
ModFolder::~ModFolder() { tree_->removeTree(temp_); }

// With the lock held, every temp area there is one of a run that is gone.
void ModFolder::clearTempAreas() {
  std::vector<keep::TreeEntry> entries;
  tree_->list("", entries);
  for (const keep::TreeEntry& e : entries)
    if (e.name.rfind(kTempPrefix, 0) == 0) tree_->removeTree(e.name);
}

// No record means a first import, and written_ stays empty. A record that cannot be opened or
// parsed is an error instead, because going on with an empty list would let saveRecord replace the
// old one and lose its paths.
void ModFolder::readRecord() {
  if (tree_->kind(kImportRecordName) == keep::EntryKind::Missing) return;
  std::error_code ec;
  keep::FileStream in = tree_->openRead(kImportRecordName, ec);
  std::string text;
  char buffer[65536];
  for (size_t n; in && text.size() < kMaxRecordBytes && (n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0;)
    text.append(buffer, n);
  json::Value value;
  const json::Value* files = nullptr;
  if (in && json::parse(text, value)) files = value.find("files");
  if (value.string("record") != "plughost-import" || files == nullptr || files->type != json::Value::Type::Array)
    throw FatalError(printable(pathText(root_ / kImportRecordName)) +
                     " is damaged, or not a record of plughost import");
  // Entries that are not strings are skipped. A path from here only makes ours() answer yes and is
  // carried into the next record; no file is opened because of it.
  for (const json::Value& f : files->items)
    if (f.type == json::Value::Type::String) written_.insert(f.text);
}

fs::path ModFolder::scratch(const std::string& name) const { return root_ / temp_ / name; }

// Gives each path to one caller per run. When two sources share a path, the first to arrive keeps
// it, and the claim stands even if its placing fails later.
bool ModFolder::claim(const std::string& below, std::string& reason) {
  std::lock_guard lock(mutex_);
  if (below == kImportRecordName || below == keep::kLockName || below.rfind(kTempPrefix, 0) == 0) {
    reason = "its name is one import keeps for itself";
    return false;
  }
  if (claimed_.insert(below).second) return true;
  reason = "another file of the convert lies at the same path";
  return false;
}

bool ModFolder::ours(const std::string& below) {
  std::lock_guard lock(mutex_);
  return force_ || written_.count(below);
}

void ModFolder::remember(const std::string& below) {
  std::lock_guard lock(mutex_);
  // The insert stands first on purpose: with changed_ in front, the || would skip the insert for
  // every path after the first new one.
  changed_ = written_.insert(below).second || changed_;
}

// Plain numbers, so the names cannot meet the "check-" folders that the rebuild stage puts in the
// same area.
std::string ModFolder::nextTemp() {
  std::lock_guard lock(mutex_);
  return temp_ + "/" + std::to_string(counter_++);
}

// Reads both sides in equal pieces, so a difference in length shows as n != m. Two equal files of
// 2.5 MiB compare as 1, 1 and 0.5 MiB, and then 0 on both sides ends the loop.
bool ModFolder::sameContent(const std::string& below, const Content& content) const {
  std::error_code ec;
  const keep::FileStream existing = tree_->openRead(below, ec);
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> other(content.file ? openFile(*content.file, "rb") : nullptr,
                                                              std::fclose);
  if (!existing || (content.file && !other)) return false;
  std::vector<uint8_t> a(kChunk), b(kChunk);
  for (uint64_t at = 0;; at += kChunk) {
    const size_t n = std::fread(a.data(), 1, kChunk, existing.get());
    const size_t m = nextPiece(content, other.get(), at, b);
    if (n != m || !std::equal(a.begin(), a.begin() + static_cast<ptrdiff_t>(n), b.begin())) return false;
    // 0 on both sides may also be a failed read, which must not pass for equality.
    if (n == 0) return !std::ferror(existing.get()) && !(other && std::ferror(other.get()));
  }
}

// The content in a new file of the temp area. It is not synced to disk
// before its move: a sync per file made an import of 5,000 files six times
// slower, and a file that a crash leaves damaged is found by its bytes on
// the next run (rewritten when an import wrote it, refused otherwise).
bool ModFolder::writeTemp(const std::string& temp, const Content& content, std::string& reason) {
  std::error_code ec;
  keep::FileStream out = tree_->createFile(temp, ec);
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(content.file ? openFile(*content.file, "rb") : nullptr,
                                                           std::fclose);
  // Either side may have failed; the words name the original only when the temp file could be
  // made.
  if (!out || (content.file && !in)) {
    reason = out ? "cannot read the original: " + errorWords(errno) : "cannot write: " + ec.message();
    return false;
  }
  std::vector<uint8_t> buffer(kChunk);
  bool ok = true;
  for (uint64_t at = 0; ok;) {
    const size_t n = nextPiece(content, in.get(), at, buffer);
    if (n == 0) break;
    ok = std::fwrite(buffer.data(), 1, n, out.get()) == n;
    at += n;
  }
  if (in && std::ferror(in.get())) {
    reason = "cannot read the original: " + errorWords(errno);
    return false;
  }
  // errno is kept before close() can change it. Closing is checked too, since buffered bytes may
  // reach the disk only then, and a full disk may show there first.
  int error = ok ? 0 : errno;
  if (!out.close() && error == 0) error = errno;
  if (error == 0) return true;
  if (isNoSpace(error)) throw FatalError("no space left on the device of " + printable(pathText(root_)));
  reason = "cannot write: " + errorWords(error);
  return false;
}

// Runs its checks from the cheapest to the writing itself, and until the move nothing at the final
// path has changed. Refused comes with a reason and concerns this one file; only a lack of space
// throws.
Placed ModFolder::place(const std::string& below, const Content& content, const fs::path& original,
                        std::string& reason) {
  if (!claim(below, reason)) return Placed::Refused;
  const std::string folder = folderOf(below);
  if (const std::error_code ec = folder.empty() ? std::error_code() : tree_->makeFolders(folder)) {
    reason = "a link or a file lies in the way of its folder";
    return Placed::Refused;
  }
  const keep::EntryKind kind = tree_->kind(below);
  if (kind != keep::EntryKind::Missing && kind != keep::EntryKind::File) {
    reason = "a link, a folder or a device lies at its path";
    return Placed::Refused;
  }
  const bool exists = kind == keep::EntryKind::File;
  std::error_code ec;
  // A game file reached through another name (a hard link, a folder given
  // twice) is never written over, even with --force.
  const auto facts = exists ? tree_->facts(below) : std::nullopt;
  // Has to come before the comparison of bytes: a hard link to the original would count there as
  // an equal copy and enter the record as a file that import wrote.
  const auto originalId = exists ? keep::identityOf(original, ec) : std::nullopt;
  if (facts && originalId && facts->identity == *originalId) {
    reason = "its path in MOD_DIR is the game's own file";
    return Placed::Refused;
  }
  // Equal bytes count as placed whoever wrote them, and the path joins the record, so a later
  // import may replace it.
  if (exists && sameContent(below, content)) {
    remember(below);
    return Placed::Same;
  }
  if (exists && !ours(below)) {
    reason = "a file plughost did not write lies at its path (--force replaces it)";
    return Placed::Refused;
  }
  const std::string temp = nextTemp();
  if (!writeTemp(temp, content, reason)) {
    tree_->removeFile(temp);
    return Placed::Refused;
  }
  // Where nothing lay before, the move must not replace, so a file that someone else put there in
  // the meantime survives and is reported.
  ec = exists ? tree_->moveReplace(temp, below) : tree_->moveNoReplace(temp, below);
  if (ec) {
    tree_->removeFile(temp);
    reason = ec == std::errc::file_exists ? "a file appeared at its path while it was written"
                                          : "cannot move it into place: " + ec.message();
    return Placed::Refused;
  }
  remember(below);
  return Placed::Written;
}

void ModFolder::saveRecord() {
  std::string text;
  {
    // The block ends the lock before nextTemp() below, which takes the same mutex and would
    // otherwise wait for itself.
    std::lock_guard lock(mutex_);
    if (!changed_) return;
    text = "{\"record\": \"plughost-import\", \"version\": 1, \"files\": [";
    bool first = true;
    for (const std::string& f : written_) {
      text += (first ? "\n  " : ",\n  ") + json::quote(f);
      first = false;
    }
    text += "]}\n";
  }
  // Written aside and moved like any other file, so the old record stays whole until the new one
  // is complete.
  const std::string temp = nextTemp();
  std::string reason;
  if (!writeTemp(temp, {std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), nullptr}, reason))
    throw FatalError("cannot write " + printable(pathText(root_ / kImportRecordName)) + ": " + reason);
  if (const std::error_code ec = tree_->moveReplace(temp, kImportRecordName))
    throw FatalError(pathProblem("cannot write", root_ / kImportRecordName, ec));
}

}  // namespace plughost::roundtrip
