#include <io.h>
#include <windows.h>

#include "run_lock.h"

namespace plughost::keep {

LockAnswer lockWithoutWaiting(std::FILE* file, std::error_code& ec) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  // A byte far past the holder's text: Windows locks are mandatory, and a
  // lock over the text would keep a second run from reading who holds it.
  OVERLAPPED at{};
  at.Offset = 0;
  at.OffsetHigh = 0x40000000;
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return LockAnswer::Taken;
  const DWORD error = GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return LockAnswer::Busy;
  ec = {static_cast<int>(error), std::system_category()};
  return LockAnswer::Failed;
}

long currentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

}  // namespace plughost::keep
