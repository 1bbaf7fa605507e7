#include "mod_folder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "content_hash.h"
#include "draft.h"
#include "errors.h"
#include "folder_identity.h"
#include "json_value.h"
#include "orva_version.h"
#include "os.h"
#include "paths.h"
#include "plain_path.h"
#include "text_util.h"

namespace plughost::roundtrip {

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = size_t{1} << 20;
// What an import of an earlier version kept in MOD_DIR: its list of the
// files it wrote (taken over into the journal, then removed) and its temp areas.
constexpr const char* kEarlierRecordName = ".plughost-import.json";
constexpr const char* kEarlierTempPrefix = ".plughost-import-tmp-";
constexpr uint64_t kMaxRecordBytes = uint64_t{256} << 20;
// The rebuilders' check folders, below MOD_DIR's home, one area per run.
constexpr const char* kCheckPrefix = "check-";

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

// One check's folder in MOD_DIR's check area, every file in it made through
// the confined tree: a folder swapped for a link meanwhile leads nowhere.
class ModCheckFolder final : public rebuild::CheckFolder {
 public:
  ModCheckFolder(const DurableFolder& folder, std::string path) : folder_(folder), path_(std::move(path)) {
    if (const std::error_code ec = folder_.tree().makeFolders(path_)) fail(errnoOf(ec), path_);
  }
  ~ModCheckFolder() override { folder_.tree().removeTree(path_); }

  fs::path write(const std::string& name, std::span<const uint8_t> bytes) override {
    const std::string file = path_ + "/" + name;
    if (!keep::isPlainPath(file)) rebuild::refuse("the check file's name is not a plain path: " + printable(name));
    const keep::ConfinedTree& tree = folder_.tree();
    std::error_code ec = tree.makeFolders(folderOf(file));
    keep::FileStream out = ec ? keep::FileStream() : tree.createFile(file, ec);
    if (!out) fail(errnoOf(ec), name);
    errno = 0;
    const bool written = (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size()) &&
                         std::fflush(out.get()) == 0;
    const int error = written ? 0 : errno;
    if (!out.close() || !written) fail(error != 0 ? error : errno, name);
    return folder_.root() / pathFromText(file);
  }

 private:
  // A full disk stops the run with its one line; anything else refuses the file.
  [[noreturn]] void fail(int error, const std::string& what) const {
    if (isNoSpace(error)) throw rebuild::CheckStopped(folder_.noSpaceLine());
    rebuild::refuse("cannot write the check file " + printable(what) + ": " + errorWords(error));
  }

  const DurableFolder& folder_;
  std::string path_;
};

class ModCheckFiles final : public rebuild::CheckFiles {
 public:
  explicit ModCheckFiles(const DurableFolder& folder)
      : folder_(folder), area_(folder.layout().at(kCheckPrefix + std::to_string(os::processId()))) {}
  ~ModCheckFiles() override { folder_.tree().removeTree(area_); }

  std::unique_ptr<rebuild::CheckFolder> folder() override {
    return std::make_unique<ModCheckFolder>(folder_, area_ + "/" + std::to_string(counter_++));
  }

 private:
  const DurableFolder& folder_;
  const std::string area_;
  std::atomic<uint64_t> counter_{0};
};

// With the lock held, the check areas in the home and the temp areas of an
// earlier version's import are those of runs that are gone.
void removeLeftovers(const DurableFolder& folder) {
  const keep::ConfinedTree& tree = folder.tree();
  std::vector<keep::TreeEntry> entries;
  tree.list(folder.layout().home, entries);
  for (const keep::TreeEntry& e : entries)
    if (e.kind == keep::EntryKind::Folder && e.name.starts_with(kCheckPrefix))
      tree.removeTree(folder.layout().at(e.name));
  entries.clear();
  tree.list("", entries);
  for (const keep::TreeEntry& e : entries)
    if (e.kind == keep::EntryKind::Folder && e.name.starts_with(kEarlierTempPrefix)) tree.removeTree(e.name);
}

OutputRecord gameFile(const std::string& below, uint64_t bytes, std::string hash = {}) {
  OutputRecord r;
  r.role = OutputRole::Game;
  r.path = below;
  r.bytes = bytes;
  r.hash = std::move(hash);
  return r;
}

Manifest runHeader(bool changedOnly) {
  Manifest header;
  header.plughost = ORVA_VERSION_TEXT;
  header.command = Command::Import;
  header.settings = changedOnly ? kChangedOnlySettings : "";
  return header;
}

}  // namespace

ModFolder::ModFolder(fs::path root, bool force, bool changedOnly)
    : force_(force), folder_(std::move(root), modLayout()), tree_(folder_.tree()) {
  journal_.emplace(tree_, folder_.journalPath());
  takeBackUnrecorded(folder_, *journal_);
  removeLeftovers(folder_);
  folder_.makeTempArea();
  // The run's record names its temp area before any file is placed (temp_twins.h).
  if (const std::error_code ec = journal_->run(runHeader(changedOnly), folder_.tempArea()))
    throw FatalError(pathProblem("cannot write to", folder_.root() / pathFromText(folder_.journalPath()), ec));
  if (!journal_->hasRecords() && tree_.kind(kEarlierRecordName) != keep::EntryKind::Missing) adoptEarlierRecord();
  checks_ = std::make_unique<ModCheckFiles>(folder_);
}

ModFolder::~ModFolder() {
  checks_.reset();
  // The journal on the disk first: the temp area holds the twins of the
  // files whose records are not yet there.
  folder_.close(!journal_->sync());
}

void ModFolder::beginPass() {
  std::lock_guard lock(mutex_);
  claimed_.clear();
}

void ModFolder::finish() {
  if (!os::stopRequested()) journal_->compact();
}

// The list of files an import of an earlier version wrote, taken over as
// the journal's first records: each still a regular file is ours as it is now.
void ModFolder::adoptEarlierRecord() {
  std::error_code ec;
  keep::FileStream in = tree_.openRead(kEarlierRecordName, ec);
  std::string text;
  char buffer[65536];
  for (size_t n; in && text.size() < kMaxRecordBytes && (n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0;)
    text.append(buffer, n);
  json::Value value;
  const json::Value* files = nullptr;
  if (in && json::parse(text, value)) files = value.find("files");
  if (value.string("record") != "plughost-import" || files == nullptr || files->type != json::Value::Type::Array)
    throw FatalError(printable(pathText(folder_.root() / kEarlierRecordName)) +
                     " is damaged, or not a record of plughost import");
  for (const json::Value& f : files->items) {
    if (f.type != json::Value::Type::String || !keep::isPlainPath(f.text) || folder_.layout().keeps(f.text)) continue;
    if (const std::optional<keep::FileFacts> facts = tree_.facts(f.text)) record(f.text, *facts);
  }
  in.close();
  if (!journal_->sync()) tree_.removeFile(kEarlierRecordName);
}

bool ModFolder::claim(const std::string& below, std::string& reason) {
  if (folder_.layout().keeps(below) || below == kEarlierRecordName) {
    reason = "its name is one import keeps for itself";
    return false;
  }
  std::lock_guard lock(mutex_);
  if (claimed_.insert(below).second) return true;
  reason = "another file of the convert lies at the same path";
  return false;
}

bool ModFolder::removeOurs(const std::string& below) {
  if (folder_.layout().keeps(below) || !journal_->ours(below)) return false;
  return journal_->removeOurs(below);
}

bool ModFolder::ours(const std::string& below) const { return force_ || journal_->ours(below); }

void ModFolder::record(const std::string& below, const keep::FileFacts& facts) {
  if (!journal_->placed("", gameFile(below, facts.size), facts)) journal_->moved(below, facts);
}

bool ModFolder::sameContent(const std::string& below, const Content& content) const {
  std::error_code ec;
  const keep::FileStream existing = tree_.openRead(below, ec);
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> other(content.file ? openRegularFile(*content.file) : nullptr,
                                                              std::fclose);
  if (!existing || (content.file && !other)) return false;
  std::vector<uint8_t> a(kChunk), b(kChunk);
  for (uint64_t at = 0;; at += kChunk) {
    const size_t n = std::fread(a.data(), 1, kChunk, existing.get());
    const size_t m = nextPiece(content, other.get(), at, b);
    if (n != m || !std::equal(a.begin(), a.begin() + static_cast<ptrdiff_t>(n), b.begin())) return false;
    if (n == 0) return !std::ferror(existing.get()) && !(other && std::ferror(other.get()));
  }
}

// The content in a new file of the temp area. It is not synced to disk
// before its move: a sync per file made an import of 5,000 files six times
// slower, and a file that a crash leaves damaged is found by its bytes on
// the next run (rewritten when an import wrote it, refused otherwise).
Filled ModFolder::writeTemp(const std::string& temp, const Content& content, std::string& hash) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(content.file ? openRegularFile(*content.file) : nullptr,
                                                           std::fclose);
  if (content.file && !in) return {.error = "cannot read the original: " + errorWords(errno)};
  Xxh64 sum;  // of the bytes as they are written, so the file is not read again for it
  const Filled filled = folder_.fill(temp, [&](std::FILE* out, std::string& error) {
    std::vector<uint8_t> buffer(kChunk);
    for (uint64_t at = 0;;) {
      const size_t n = nextPiece(content, in.get(), at, buffer);
      if (n == 0) break;
      sum.update({buffer.data(), n});
      if (std::fwrite(buffer.data(), 1, n, out) != n) {
        error = "cannot write: " + errorWords(errno);
        return false;
      }
      at += n;
    }
    if (in && std::ferror(in.get())) {
      error = "cannot read the original: " + errorWords(errno);
      errno = 0;  // not the disk's
      return false;
    }
    return true;
  });
  if (filled.ok) hash = hashHex(sum.digest());
  return filled;
}

Placed ModFolder::place(const std::string& below, const Content& content, const fs::path& original,
                        std::string& reason) {
  if (!claim(below, reason)) return Placed::Refused;
  const std::string folder = folderOf(below);
  if (const std::error_code ec = folder.empty() ? std::error_code() : tree_.makeFolders(folder)) {
    reason = "a link or a file lies in the way of its folder";
    return Placed::Refused;
  }
  const keep::EntryKind kind = tree_.kind(below);
  if (kind != keep::EntryKind::Missing && kind != keep::EntryKind::File) {
    reason = "a link, a folder or a device lies at its path";
    return Placed::Refused;
  }
  const bool exists = kind == keep::EntryKind::File;
  std::error_code ec;
  // A game file reached through another name (a hard link, a folder given
  // twice) is never written over, even with --force.
  const auto facts = exists ? tree_.facts(below) : std::nullopt;
  const auto originalId = exists ? keep::identityOf(original, ec) : std::nullopt;
  if (facts && originalId && facts->identity == *originalId) {
    reason = "its path in MOD_DIR is the game's own file";
    return Placed::Refused;
  }
  if (exists && sameContent(below, content)) {
    if (facts && !journal_->ours(below)) record(below, *facts);
    return Placed::Same;
  }
  if (exists && !ours(below)) {
    reason = "a file plughost did not write lies at its path (--force replaces it)";
    return Placed::Refused;
  }
  const std::string temp = folder_.tempFile();
  std::string hash;
  Filled filled = writeTemp(temp, content, hash);
  if (filled.ok && !filled.facts) filled.facts = tree_.facts(temp);
  if (filled.ok && !filled.facts) {
    filled = {.error = "cannot look at the file written", .errorNumber = EIO};
    tree_.removeFile(temp);
  }
  if (filled.ok) {
    ec = journal_->placed("", gameFile(below, filled.bytes, hash), *filled.facts);
    if (!ec) ec = folder_.place(temp, below, exists, JournalProgress{journal_->written(), journal_->durable()});
    if (ec) {
      tree_.removeFile(temp);
      filled = {.error = ec == std::errc::file_exists ? "a file appeared at its path while it was written"
                                                      : "cannot move it into place: " + ec.message(),
                .errorNumber = errnoOf(ec)};
    }
  }
  if (!filled.ok) {
    if (isNoSpace(filled.errorNumber)) throw FatalError(folder_.noSpaceLine());
    reason = filled.error;
    return Placed::Refused;
  }
  journal_->moved(below, *filled.facts);
  return Placed::Written;
}

}  // namespace plughost::roundtrip
