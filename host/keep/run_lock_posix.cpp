#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "run_lock.h"

namespace plughost::keep {

LockAnswer lockWithoutWaiting(std::FILE* file, std::error_code& ec) {
  // flock belongs to the open file, not the process: a second open of the
  // file, in this process or another, is refused while this one is held.
  if (::flock(::fileno(file), LOCK_EX | LOCK_NB) == 0) return LockAnswer::Taken;
  if (errno == EWOULDBLOCK) return LockAnswer::Busy;
  ec = {errno, std::generic_category()};
  return LockAnswer::Failed;
}

long currentProcessId() { return static_cast<long>(::getpid()); }

}  // namespace plughost::keep
