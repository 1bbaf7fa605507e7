// FolderWatch over inotify: one watch a folder (inotify watches no tree), a
// folder made or moved in later is watched as it appears and what it holds
// by then is reported as changed.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "file_watch.h"
#include "folders.h"
#include "paths.h"

namespace plughost::os {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFileEvents =
    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kFolderEvents = kFileEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

// The inotify descriptor's owner.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string joined(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

class InotifyWatch final : public FolderWatch {
 public:
  InotifyWatch(fs::path root, int fd) : root_(std::move(root)), fd_(fd) {}

  // The folder at below (relative, "" for the root) and every folder in it
  // watched; the files found in a folder other than the root reported.
  std::error_code watchTree(const std::string& below, FolderChanges* found) {
    if (const std::error_code ec = watchFolder(below); ec) return ec;
    const fs::path start = below.empty() ? root_ : root_ / pathFromText(below);
    return walkFolder(start, [&](const FolderEntry& e) {
      const std::string rel = genericPathText(e.path.lexically_relative(root_));
      if (e.type == EntryType::Folder) watchFolder(rel);  // one that cannot be watched is left out
      if (found != nullptr) found->paths.push_back(rel);
      return true;
    });
  }

  std::error_code wait(std::chrono::milliseconds timeout, FolderChanges& changes) override {
    pollfd p{fd_.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, timeout.count())));
    if (ready < 0) return errno == EINTR ? std::error_code() : std::error_code(errno, std::generic_category());
    while (ready > 0) {
      const ssize_t got = ::read(fd_.get(), buffer_, sizeof buffer_);
      if (got < 0) {
        if (errno == EAGAIN || errno == EINTR) break;
        return {errno, std::generic_category()};
      }
      takeEvents(static_cast<size_t>(got), changes);
    }
    return {};
  }

 private:
  std::error_code watchFolder(const std::string& below) {
    const fs::path path = below.empty() ? root_ : root_ / pathFromText(below);
    const int wd = ::inotify_add_watch(fd_.get(), path.c_str(), kFolderEvents);
    if (wd < 0) return {errno, std::generic_category()};
    folders_[wd] = below;
    return {};
  }

  // The events in the first size bytes of the buffer, each read only as far
  // as the bytes it declares lie in what was read.
  void takeEvents(size_t size, FolderChanges& changes) {
    for (size_t at = 0; at < size && size - at >= sizeof(inotify_event);) {
      inotify_event head;
      std::memcpy(&head, buffer_ + at, sizeof head);
      const size_t nameAt = at + sizeof head;
      if (head.len > size - nameAt) break;
      const char* name = buffer_ + nameAt;
      take(head, std::string(name, strnlen(name, head.len)), changes);
      at = nameAt + head.len;
    }
  }

  void take(const inotify_event& e, const std::string& name, FolderChanges& changes) {
    if (e.mask & IN_Q_OVERFLOW) {
      changes.overflow = true;
      return;
    }
    const auto folder = folders_.find(e.wd);
    if (folder == folders_.end()) return;
    if (e.mask & IN_IGNORED) {  // the folder is gone, and its watch with it
      folders_.erase(folder);
      return;
    }
    if (name.empty()) return;  // an event of the watched folder itself
    const std::string path = joined(folder->second, name);
    changes.paths.push_back(path);
    if ((e.mask & IN_ISDIR) && (e.mask & (IN_CREATE | IN_MOVED_TO))) watchTree(path, &changes);
  }

  fs::path root_;
  Descriptor fd_;
  std::map<int, std::string> folders_;  // watch descriptor -> folder below the root
  alignas(inotify_event) char buffer_[65536];
};

}  // namespace

std::unique_ptr<FolderWatch> FolderWatch::open(const fs::path& root, std::error_code& ec) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    ec = {errno, std::generic_category()};
    return nullptr;
  }
  auto watch = std::make_unique<InotifyWatch>(root, fd);
  if ((ec = watch->watchTree("", nullptr))) return nullptr;
  return watch;
}

}  // namespace plughost::os
