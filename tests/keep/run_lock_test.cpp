/*
 * Checks the run lock inside one process and between two. Because the lock is taken in a static
 * initializer, the same binary becomes a lock holder when the environment variable names a folder,
 * and none of its tests run. The killed-run test starts such a child, finds the folder busy, kills
 * it and takes the lock itself.
 */
#include <chrono>
#include <cstdlib>
#include <thread>

#include "keep_fixtures.h"
#include "run_lock.h"

namespace keeptest {

namespace {

using namespace plughost::keep;

std::optional<ConfinedTree> openTree(const fs::path& folder) {
  std::error_code ec;
  return ConfinedTree::open(folder, ec);
}

// The child's part, before main: hold the lock of the folder named, say so, wait to be killed.
const bool holdingChild = [] {
  const char* folder = std::getenv(kHoldLockVariable);
  if (folder == nullptr) return false;
  const auto tree = openTree(folder);
  std::optional<RunLock> lock;
  LockHolder holder;
  std::error_code ec;
  // Any failure ends the child here, before "held" exists, so a parent waiting for that file never
  // mistakes it for a holder.
  if (!tree || RunLock::take(*tree, lock, holder, ec) != LockAnswer::Taken) std::_Exit(3);
  // Written only after the lock is taken: once the file shows, the parent can count on Busy.
  writeText(fs::path(folder) / "held", std::to_string(holder.pid));
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(100));
}();

TEST(RunLock, ASecondTakerLearnsWhoHoldsTheFolderUntilItIsReleased) {
  TempDir dir;
  const auto tree = openTree(dir.path());
  ASSERT_TRUE(tree);
  std::optional<RunLock> first, second;
  LockHolder holder;
  std::error_code ec;
  ASSERT_EQ(RunLock::take(*tree, first, holder, ec), LockAnswer::Taken) << ec.message();
  EXPECT_EQ(holder.pid, currentProcessId());

  LockHolder seen;
  EXPECT_EQ(RunLock::take(*tree, second, seen, ec), LockAnswer::Busy);
  EXPECT_FALSE(second);
  EXPECT_EQ(seen.pid, holder.pid);
  EXPECT_EQ(seen.started, holder.started);
  EXPECT_EQ(seen.startedText(), holder.startedText());

  // Released, it names nobody: a folder handed on carries no process of this machine.
  first.reset();
  EXPECT_EQ(std::filesystem::file_size(dir.path() / kLockName), 0u);
  EXPECT_EQ(RunLock::take(*tree, second, seen, ec), LockAnswer::Taken);
}

TEST(RunLock, ALockOfAKilledRunIsTakenOver) {
  TempDir dir;
  const auto child = LockChild::start(dir.path());
  ASSERT_TRUE(child) << "the child did not take the lock";
  const auto tree = openTree(dir.path());
  ASSERT_TRUE(tree);
  std::optional<RunLock> lock;
  LockHolder holder;
  std::error_code ec;
  EXPECT_EQ(RunLock::take(*tree, lock, holder, ec), LockAnswer::Busy);
  EXPECT_EQ(holder.pid, child->pid());
  // kill() also waits for the process to end, so the next take does not race with its exit.
  child->kill();
  ASSERT_EQ(RunLock::take(*tree, lock, holder, ec), LockAnswer::Taken) << ec.message();
  EXPECT_EQ(holder.pid, currentProcessId());
}

TEST(RunLock, StartTimeIsWrittenInUtc) {
  EXPECT_EQ((LockHolder{1, 0}.startedText()), "1970-01-01 00:00:00 UTC");
  // 1798292837 is 20813 whole days and 49637 seconds, which is 13:47:17.
  EXPECT_EQ((LockHolder{1, 1798292837}.startedText()), "2026-12-26 13:47:17 UTC");
}

}  // namespace

}  // namespace keeptest
