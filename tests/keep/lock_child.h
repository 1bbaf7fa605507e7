// A second process holding an output folder's run lock: this test binary run
// again with KEEP_HOLD_LOCK naming the folder, which takes the lock before
// main, makes the file "held" there and sleeps until it is killed.
#pragma once

#include <filesystem>
#include <memory>

namespace keeptest {

inline constexpr const char* kHoldLockVariable = "KEEP_HOLD_LOCK";

class LockChild {
 public:
  // Started and holding the lock (its "held" file there), or null.
  static std::unique_ptr<LockChild> start(const std::filesystem::path& folder);
  virtual ~LockChild() = default;
  virtual long pid() const = 0;
  // Killed as kill -9 does (TerminateProcess on Windows), and waited for.
  virtual void kill() = 0;
};

}  // namespace keeptest
