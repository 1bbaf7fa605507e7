// What the keep tests do differently on each system: plant links and start a
// second process that holds a run lock.
#pragma once

#include <filesystem>
#include <memory>

namespace keeptest {

// A symbolic link at link to target (an absolute path); false where none can
// be made. Under Wine, where a Windows program makes none, a POSIX link is
// made with ln: Wine follows it without reporting a reparse point.
bool plantLink(const std::filesystem::path& target, const std::filesystem::path& link);
// Removes folder with the links planted in it, without following them
// (under Wine by rm, as a Windows program there would remove their targets).
void clearPlanted(const std::filesystem::path& folder);
// Whether a planted link shows as a link (POSIX, Windows) or is followed
// unannounced (Wine), in which case it can be refused but not removed.
bool linksShowAsLinks();
// Whether "a/link/.." is the link target's parent (POSIX) or "a" (Windows,
// which takes ".." from the text).
bool parentStepIsPhysical();

// A second process holding an output folder's run lock: this test binary run
// again with KEEP_HOLD_LOCK naming the folder, which takes the lock before
// main, makes the file "held" there and sleeps until it is killed.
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
