// One run per output folder: a lock on the file .plughost-lock in it, held
// for the whole run (flock on POSIX, LockFileEx on Windows), with the holder's
// process id and start time written in the file while it runs, so that a
// second run can say who has the folder.
//
// The system drops the lock when the holder's last handle closes, so also when
// it is killed or crashes: a lock file left behind is taken by the next run as
// any free one, with no guessing from process ids (which come back). The
// handle is not inherited by programs the run starts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "confined_tree.h"
#include "file_stream.h"

namespace plughost::keep {

inline constexpr const char* kLockName = ".plughost-lock";

struct LockHolder {
  long pid = 0;                     // 0: not known (the holder had not written it yet)
  int64_t started = 0;              // seconds since 1970, UTC
  std::string startedText() const;  // "2026-12-26 13:47:17 UTC"
};

enum class LockAnswer { Taken, Busy, Failed };

class RunLock {
 public:
  // Takes the lock without waiting: Taken (lock set), Busy (holder set as far
  // as it is known) or Failed (ec set).
  static LockAnswer take(const ConfinedTree& tree, std::optional<RunLock>& lock, LockHolder& holder,
                         std::error_code& ec) {
    return take(tree, kLockName, lock, holder, ec);
  }
  // The same with the lock file at path (relative to the tree).
  static LockAnswer take(const ConfinedTree& tree, std::string_view path, std::optional<RunLock>& lock,
                         LockHolder& holder, std::error_code& ec);
  RunLock(RunLock&&) noexcept = default;
  RunLock& operator=(RunLock&&) noexcept = default;
  // The holder's words cleared, then the file closed, which releases the
  // lock: a folder handed on (a patch zipped by hand) names no process of
  // this machine. A run that was killed leaves them; the next one replaces them.
  ~RunLock() {
    if (file_) file_.truncate(0);
  }

  const LockHolder& holder() const { return holder_; }

 private:
  RunLock(FileStream file, LockHolder holder) : file_(std::move(file)), holder_(holder) {}
  FileStream file_;
  LockHolder holder_;
};

// The system part: an exclusive lock on the open file without waiting
// (Busy when another handle has it), and this process's id.
LockAnswer lockWithoutWaiting(std::FILE* file, std::error_code& ec);
long currentProcessId();

}  // namespace plughost::keep
