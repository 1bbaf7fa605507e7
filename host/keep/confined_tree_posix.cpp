// The confined tree on POSIX: openat, linkat, unlinkat, mkdirat and fstatat
// below an open folder, each component opened with O_NOFOLLOW | O_DIRECTORY.
// On Linux a whole chain of folders is opened with one openat2 call that
// refuses any link on the way (RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH); where
// the kernel lacks it, component by component.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "confined_tree.h"
#include "plain_path.h"

#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

namespace plughost::keep {

namespace {

std::error_code errnoCode(int error) { return {error, std::generic_category()}; }
std::error_code lastErrno() { return errnoCode(errno); }

// A file descriptor, closed at the end of its scope unless it is borrowed (the root's).
class Fd {
 public:
  Fd() = default;
  static Fd owned(int fd) { return Fd(fd, true); }
  static Fd borrowed(int fd) { return Fd(fd, false); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)), owned_(other.owned_) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
      owned_ = other.owned_;
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

 private:
  Fd(int fd, bool owned) : fd_(fd), owned_(owned) {}
  void reset() {
    if (fd_ >= 0 && owned_) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  bool owned_ = true;
};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

EntryKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

std::string joinParts(const std::vector<std::string>& parts, size_t count) {
  std::string joined;
  for (size_t i = 0; i < count; ++i) (i == 0 ? joined : joined += '/') += parts[i];
  return joined;
}

#ifdef __linux__
std::atomic<bool> noOpenat2{false};

// The folder at path, in one call; -1 with errno, ENOSYS when it cannot be asked.
int openChain(int base, const std::string& path) {
  if (noOpenat2.load(std::memory_order_relaxed)) return errno = ENOSYS, -1;
  open_how how{};
  how.flags = kFolderFlags;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
  const long fd = ::syscall(SYS_openat2, base, path.c_str(), &how, sizeof how);
  // A kernel without it, or a sandbox that forbids it: folder by folder from now on.
  if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == E2BIG)) noOpenat2 = true, errno = ENOSYS;
  return static_cast<int>(fd);
}
#else
int openChain(int, const std::string&) { return errno = ENOSYS, -1; }
#endif

// The folder holding the first count parts (path: those joined), entered
// without following a link.
Fd enterFolder(int base, const std::vector<std::string>& parts, size_t count, const std::string& path,
               std::error_code& ec) {
  const int chained = openChain(base, path);
  if (chained >= 0) return Fd::owned(chained);
  if (errno != ENOSYS) return ec = lastErrno(), Fd();
  Fd folder = Fd::borrowed(base);
  for (size_t i = 0; i < count; ++i) {
    const int next = ::openat(folder.get(), parts[i].c_str(), kFolderFlags);
    if (next < 0) return ec = lastErrno(), Fd();
    folder = Fd::owned(next);
  }
  return folder;
}

// The folder name in parent, made first when missing; never a link.
Fd makeFolder(int parent, const std::string& name, std::error_code& ec) {
  if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return ec = lastErrno(), Fd();
  const int fd = ::openat(parent, name.c_str(), kFolderFlags);
  if (fd < 0) return ec = lastErrno(), Fd();
  return Fd::owned(fd);
}

// An open folder below the root: the root's own descriptor or one the cache holds.
struct Handle {
  std::shared_ptr<const Fd> held;
  int fd = -1;
  int get() const { return fd; }
  bool valid() const { return fd >= 0; }
};

// The folders entered so far, kept open for the tree's life, so that the
// thousands of files a run writes into a few folders do not each open their
// folders again (three chains a file: its temp file, and both ends of its
// move). A kept folder was checked, when it was entered, to be a real folder
// reached through no link. Moving it elsewhere later takes the right to
// write where it goes, so writing into it through its handle reaches only
// what the mover could reach anyway; what a link could redirect, a kept
// handle cannot. Bounded: all are let go when it is full, or when a tree is
// removed (a folder of the same path made again is another folder).
//
// The bound follows the process's descriptor limit, as kept folders count
// against it like any open file: half of what is left once the workers'
// files, the plugins' and the process's own have their share, so that
// under a low limit (ulimit -n 64) folders are kept fewer or not at all and
// are opened again for each use instead.
class FolderCache {
 public:
  FolderCache() : most_(mostKept()) {}
  std::shared_ptr<const Fd> find(const std::string& path) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    const auto found = folders_.find(path);
    return found == folders_.end() ? nullptr : found->second;
  }
  void keep(const std::string& path, std::shared_ptr<const Fd> folder) {
    if (most_ == 0) return;
    std::unique_lock<std::shared_mutex> lock(mutex_);
    if (folders_.size() >= most_) folders_.clear();
    folders_.emplace(path, std::move(folder));
  }
  void clear() {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    folders_.clear();
  }

 private:
  static constexpr size_t kMostKept = 256;
  // Descriptors left to everything but the cache: the standard streams, the
  // journal, the lock, and for each of up to some dozens of workers its
  // input, the archive a plugin holds open, its temp file and the folders
  // of a move under way.
  static constexpr rlim_t kOthers = 192;
  static size_t mostKept() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMostKept;
    if (limit.rlim_cur <= kOthers) return 0;
    return static_cast<size_t>(std::min<rlim_t>((limit.rlim_cur - kOthers) / 2, kMostKept));
  }
  const size_t most_;
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const Fd>> folders_;
};

}  // namespace

struct ConfinedTree::Root {
  Fd fd;
  FolderCache folders;
};

namespace {

// The folder of the first count parts, kept once entered. Made with its
// parents when make is true, one folder at a time below its kept parent
// (a run makes thousands, each below one it made just before).
Handle openFolder(ConfinedTree::Root& root, const std::vector<std::string>& parts, size_t count, bool make,
                  std::error_code& ec) {
  if (count == 0) return {nullptr, root.fd.get()};
  const std::string path = joinParts(parts, count);
  if (std::shared_ptr<const Fd> kept = root.folders.find(path)) return {kept, kept->get()};
  Fd entered;
  if (make) {
    const Handle parent = openFolder(root, parts, count - 1, true, ec);
    if (!parent.valid()) return {};
    entered = makeFolder(parent.get(), parts[count - 1], ec);
  } else {
    entered = enterFolder(root.fd.get(), parts, count, path, ec);
  }
  if (!entered.valid()) return {};
  auto kept = std::make_shared<const Fd>(std::move(entered));
  root.folders.keep(path, kept);
  return {kept, kept->get()};
}

// The folder of a plain path's last component, and that component.
struct Place {
  Handle folder;
  std::string name;
};

Place openPlace(ConfinedTree::Root& root, std::string_view path, bool make, std::error_code& ec) {
  std::vector<std::string> parts;
  if (splitPlainPath(path, parts) != PathProblem::None) {
    ec = std::make_error_code(std::errc::invalid_argument);
    return {};
  }
  Handle folder = openFolder(root, parts, parts.size() - 1, make, ec);
  if (!folder.valid()) return {};
  return {std::move(folder), std::move(parts.back())};
}

FileStream streamOf(int fd, const char* mode, std::error_code& ec) {
  std::FILE* stream = ::fdopen(fd, mode);
  if (stream == nullptr) {
    ec = lastErrno();
    ::close(fd);
  }
  return FileStream(stream);
}

}  // namespace

ConfinedTree::ConfinedTree(std::unique_ptr<Root> root) : root_(std::move(root)) {}
ConfinedTree::ConfinedTree(ConfinedTree&&) noexcept = default;
ConfinedTree& ConfinedTree::operator=(ConfinedTree&&) noexcept = default;
ConfinedTree::~ConfinedTree() = default;

std::optional<ConfinedTree> ConfinedTree::open(const std::filesystem::path& root, std::error_code& ec) {
  std::filesystem::create_directories(root, ec);
  if (ec) return std::nullopt;
  // The root is resolved as given, links and all: it is the user's choice.
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ec = lastErrno(), std::nullopt;
  auto owner = std::make_unique<Root>();
  owner->fd = Fd::owned(fd);
  ec.clear();
  return ConfinedTree(std::move(owner));
}

std::error_code ConfinedTree::makeFolders(std::string_view path) const {
  std::vector<std::string> parts;
  if (splitPlainPath(path, parts) != PathProblem::None) return std::make_error_code(std::errc::invalid_argument);
  std::error_code ec;
  openFolder(*root_, parts, parts.size(), true, ec);
  return ec;
}

FileStream ConfinedTree::createFile(std::string_view path, std::error_code& ec) const {
  Place place = openPlace(*root_, path, false, ec);
  if (!place.folder.valid()) return {};
  // O_EXCL: neither a file nor a link of that name is ever opened.
  const int fd = ::openat(place.folder.get(), place.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return ec = lastErrno(), FileStream();
  return streamOf(fd, "wb", ec);
}

namespace {

// A regular file opened without following a link and without waiting on a FIFO.
int openRegular(int folder, const std::string& name, int flags, bool single, std::error_code& ec) {
  Fd fd = Fd::owned(::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!fd.valid()) return ec = lastErrno(), -1;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return ec = lastErrno(), -1;
  if (!S_ISREG(st.st_mode)) return ec = std::make_error_code(std::errc::invalid_argument), -1;
  if (single && st.st_nlink > 1) return ec = std::make_error_code(std::errc::too_many_links), -1;
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return ec = lastErrno(), -1;
  return fd.release();
}

}  // namespace

FileStream ConfinedTree::openRead(std::string_view path, std::error_code& ec) const {
  Place place = openPlace(*root_, path, false, ec);
  if (!place.folder.valid()) return {};
  const int fd = openRegular(place.folder.get(), place.name, O_RDONLY, false, ec);
  return fd < 0 ? FileStream() : streamOf(fd, "rb", ec);
}

FileStream ConfinedTree::openUpdate(std::string_view path, std::error_code& ec) const {
  Place place = openPlace(*root_, path, false, ec);
  if (!place.folder.valid()) return {};
  const int fd = openRegular(place.folder.get(), place.name, O_RDWR | O_CREAT | O_APPEND, true, ec);
  return fd < 0 ? FileStream() : streamOf(fd, "a+b", ec);
}

namespace {

// The places of both ends of a move or a link.
bool openBoth(ConfinedTree::Root& root, std::string_view from, std::string_view to, Place& source, Place& target,
              std::error_code& ec) {
  source = openPlace(root, from, false, ec);
  if (!source.folder.valid()) return false;
  target = openPlace(root, to, false, ec);
  return target.folder.valid();
}

}  // namespace

std::error_code ConfinedTree::moveNoReplace(std::string_view from, std::string_view to) const {
  std::error_code ec;
  Place source, target;
  if (!openBoth(*root_, from, to, source, target, ec)) return ec;
  // A hard link fails when the name exists, and unlike a rename between two
  // folders it does not take the file system's one rename lock, which makes
  // the threads of a run wait for each other. Flags 0: a link at from is
  // linked itself, never followed.
  if (::linkat(source.folder.get(), source.name.c_str(), target.folder.get(), target.name.c_str(), 0) == 0) {
    ::unlinkat(source.folder.get(), source.name.c_str(), 0);
    return {};
  }
  if (errno == EEXIST || errno == ENOENT || errno == ENOSPC || errno == EDQUOT) return lastErrno();
#ifdef RENAME_NOREPLACE
  // File systems without hard links.
  if (::renameat2(source.folder.get(), source.name.c_str(), target.folder.get(), target.name.c_str(),
                  RENAME_NOREPLACE) == 0)
    return {};
#endif
  return lastErrno();
}

std::error_code ConfinedTree::linkNoReplace(std::string_view from, std::string_view to) const {
  std::error_code ec;
  Place source, target;
  if (!openBoth(*root_, from, to, source, target, ec)) return ec;
  if (::linkat(source.folder.get(), source.name.c_str(), target.folder.get(), target.name.c_str(), 0) == 0) return {};
  if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK || errno == EXDEV)
    return std::make_error_code(std::errc::not_supported);
  return lastErrno();
}

std::error_code ConfinedTree::moveReplace(std::string_view from, std::string_view to) const {
  std::error_code ec;
  Place source, target;
  if (!openBoth(*root_, from, to, source, target, ec)) return ec;
  if (::renameat(source.folder.get(), source.name.c_str(), target.folder.get(), target.name.c_str()) != 0)
    return lastErrno();
  return {};
}

std::error_code ConfinedTree::removeFile(std::string_view path) const {
  std::error_code ec;
  Place place = openPlace(*root_, path, false, ec);
  if (!place.folder.valid()) return ec;
  if (::unlinkat(place.folder.get(), place.name.c_str(), 0) != 0) return lastErrno();
  return {};
}

namespace {

constexpr int kDeepestTree = 256;  // deeper trees are left, not followed down

// The entries of an open folder (borrowed: the stream reads a copy of the descriptor).
std::error_code listOpen(int folder, std::vector<TreeEntry>& entries) {
  const int copy = ::dup(folder);
  if (copy < 0) return lastErrno();
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    const std::error_code ec = lastErrno();
    ::close(copy);
    return ec;
  }
  ::rewinddir(stream);
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::Other;
    struct stat st {};
    if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) kind = kindOf(st.st_mode);
    entries.push_back({std::string(name), kind});
  }
  const std::error_code ec = errno != 0 ? lastErrno() : std::error_code();
  ::closedir(stream);
  return ec;
}

// Empties the folder name below parent and removes it, or removes the file or link.
std::error_code removeBelow(int parent, const std::string& name, int depth) {
  if (::unlinkat(parent, name.c_str(), 0) == 0) return {};
  if (errno == ENOENT) return {};
  if (errno != EISDIR && errno != EPERM) return lastErrno();
  if (depth >= kDeepestTree) return errnoCode(ELOOP);
  // O_NOFOLLOW: a folder swapped for a link meanwhile is not entered.
  const Fd folder = Fd::owned(::openat(parent, name.c_str(), kFolderFlags));
  if (!folder.valid()) return lastErrno();
  std::vector<TreeEntry> entries;
  std::error_code first = listOpen(folder.get(), entries);
  for (const TreeEntry& entry : entries)
    if (const std::error_code ec = removeBelow(folder.get(), entry.name, depth + 1); ec && !first) first = ec;
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT && !first) first = lastErrno();
  return first;
}

}  // namespace

std::error_code ConfinedTree::removeTree(std::string_view path) const {
  std::error_code ec;
  Place place = openPlace(*root_, path, false, ec);
  if (!place.folder.valid()) return ec == std::errc::no_such_file_or_directory ? std::error_code() : ec;
  root_->folders.clear();
  return removeBelow(place.folder.get(), place.name, 0);
}

std::error_code ConfinedTree::list(std::string_view path, std::vector<TreeEntry>& entries) const {
  std::vector<std::string> parts;
  if (!path.empty() && splitPlainPath(path, parts) != PathProblem::None)
    return std::make_error_code(std::errc::invalid_argument);
  std::error_code ec;
  const Handle folder = openFolder(*root_, parts, parts.size(), false, ec);
  if (!folder.valid()) return ec;
  return listOpen(folder.get(), entries);
}

EntryKind ConfinedTree::kind(std::string_view path) const {
  std::error_code ec;
  Place place = openPlace(*root_, path, false, ec);
  if (!place.folder.valid()) return EntryKind::Unreachable;
  struct stat st {};
  if (::fstatat(place.folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? EntryKind::Missing : EntryKind::Unreachable;
  return kindOf(st.st_mode);
}

namespace {

// The status of the regular file at path; none for anything else.
std::optional<struct stat> regularStatus(ConfinedTree::Root& root, std::string_view path) {
  std::error_code ec;
  Place place = openPlace(root, path, false, ec);
  if (!place.folder.valid()) return std::nullopt;
  struct stat st {};
  if (::fstatat(place.folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  return st;
}

}  // namespace

std::optional<uint64_t> ConfinedTree::links(std::string_view path) const {
  const std::optional<struct stat> st = regularStatus(*root_, path);
  if (!st) return std::nullopt;
  return static_cast<uint64_t>(st->st_nlink);
}

std::optional<FileFacts> ConfinedTree::facts(std::string_view path) const {
  const std::optional<struct stat> st = regularStatus(*root_, path);
  if (!st) return std::nullopt;
  return FileFacts{{static_cast<uint64_t>(st->st_dev), 0, static_cast<uint64_t>(st->st_ino)},
                   static_cast<uint64_t>(st->st_size),
                   static_cast<int64_t>(st->st_mtim.tv_sec) * 1000000000 + st->st_mtim.tv_nsec};
}

}  // namespace plughost::keep
