// FolderWatch over ReadDirectoryChangesW: one handle on the folder, the
// whole tree below it watched by the system, read with overlapped I/O so
// that a wait has a timeout and a stop signal is seen.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "file_watch.h"
#include "os.h"
#include "owners.h"
#include "paths.h"

namespace plughost::os {

namespace fs = std::filesystem;

namespace {

constexpr DWORD kNotify = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE |
                          FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_ATTRIBUTES;
// A stop signal is looked for this often while a wait goes on.
constexpr DWORD kStopLookMs = 100;

std::error_code lastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }

class DirectoryWatch final : public FolderWatch {
 public:
  DirectoryWatch(FileHandle folder, FileHandle event) : folder_(std::move(folder)), event_(std::move(event)) {}
  ~DirectoryWatch() override {
    // The read in flight ends before its buffer does.
    if (pending_ && CancelIoEx(folder_.get(), &overlapped_)) {
      DWORD ignored = 0;
      GetOverlappedResult(folder_.get(), &overlapped_, &ignored, TRUE);
    }
  }

  std::error_code start() {
    overlapped_ = {};
    overlapped_.hEvent = event_.get();
    ResetEvent(event_.get());
    if (!ReadDirectoryChangesW(folder_.get(), buffer_, sizeof buffer_, TRUE, kNotify, nullptr, &overlapped_, nullptr))
      return lastError();
    pending_ = true;
    return {};
  }

  std::error_code wait(std::chrono::milliseconds timeout, FolderChanges& changes) override {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(std::max<int64_t>(0, timeout.count()));
    for (;;) {
      const ULONGLONG now = GetTickCount64();
      const DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(end > now ? end - now : 0, kStopLookMs));
      const DWORD waited = WaitForSingleObject(event_.get(), slice);
      if (waited == WAIT_FAILED) return lastError();
      if (waited == WAIT_OBJECT_0) {
        if (const std::error_code ec = takeRead(changes)) return ec;
        return start();
      }
      if (stopRequested() || GetTickCount64() >= end) return {};
    }
  }

 private:
  std::error_code takeRead(FolderChanges& changes) {
    DWORD got = 0;
    pending_ = false;
    if (!GetOverlappedResult(folder_.get(), &overlapped_, &got, FALSE)) {
      if (GetLastError() == ERROR_NOTIFY_ENUM_DIR) {
        changes.overflow = true;
        return {};
      }
      return lastError();
    }
    if (got == 0) changes.overflow = true;  // the buffer ran over: the system kept no list
    takeRecords(got, changes);
    return {};
  }

  // The records in the first size bytes, each read only as far as the bytes
  // it declares lie in what was read.
  void takeRecords(size_t size, FolderChanges& changes) {
    constexpr size_t kHead = offsetof(FILE_NOTIFY_INFORMATION, FileName);
    for (size_t at = 0; at < size && size - at >= kHead;) {
      FILE_NOTIFY_INFORMATION head;
      std::memcpy(&head, buffer_ + at, kHead);
      if (head.FileNameLength <= size - at - kHead) {
        std::wstring name(head.FileNameLength / sizeof(wchar_t), L'\0');
        std::memcpy(name.data(), buffer_ + at + kHead, name.size() * sizeof(wchar_t));
        if (!name.empty()) changes.paths.push_back(genericPathText(fs::path(name)));
      }
      if (head.NextEntryOffset == 0 || head.NextEntryOffset > size - at) break;
      at += head.NextEntryOffset;
    }
  }

  FileHandle folder_;
  FileHandle event_;
  OVERLAPPED overlapped_{};
  bool pending_ = false;
  alignas(DWORD) unsigned char buffer_[64 * 1024];  // at most 64 KiB over a network share
};

}  // namespace

std::unique_ptr<FolderWatch> FolderWatch::open(const fs::path& root, std::error_code& ec) {
  FileHandle folder(CreateFileW(osPath(root).c_str(), FILE_LIST_DIRECTORY,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
  if (!folder.valid()) {
    ec = lastError();
    return nullptr;
  }
  FileHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) {
    ec = lastError();
    return nullptr;
  }
  auto watch = std::make_unique<DirectoryWatch>(std::move(folder), std::move(event));
  if ((ec = watch->start())) return nullptr;
  return watch;
}

}  // namespace plughost::os
