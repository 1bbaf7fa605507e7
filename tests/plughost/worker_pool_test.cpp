// The worker pool every parallel command runs on: an exception thrown in a
// worker reaches the thread that waits, after every worker is joined, and
// the other workers take no more work.
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "folders.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using plughost::forEachIndex;
using plughost::WorkerPool;

struct IndexCase {
  const char* name;
  size_t count;
  unsigned jobs;
  size_t grain;
  size_t throwAt;
  bool standard;  // a std::exception, else a thrown int
};

// forEachIndex as the source list (grain 64), the walk and import use it:
// the throw arrives as itself, whatever thread it was thrown on.
TEST(WorkerPool, AThrowInAnIndexReachesTheCaller) {
  const IndexCase cases[] = {
      {"one thread: inline, nothing after the throw", 10, 1, 1, 3, true},
      {"four threads, the middle index", 200, 4, 1, 100, true},
      {"grain of 64, the last index", 1000, 4, 64, 999, true},
      {"more threads than indexes", 3, 8, 1, 2, true},
      {"not a std::exception", 50, 4, 1, 0, false},
  };
  for (const IndexCase& c : cases) {
    std::atomic<size_t> taken{0};
    const auto work = [&](size_t i) {
      ++taken;
      if (i != c.throwAt) return;
      if (c.standard) throw std::runtime_error("index " + std::to_string(i));
      throw 42;
    };
    if (c.standard) {
      try {
        forEachIndex(c.count, c.jobs, work, c.grain);
        ADD_FAILURE() << c.name << ": nothing thrown";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "index " + std::to_string(c.throwAt)) << c.name;
      }
    } else {
      EXPECT_THROW(forEachIndex(c.count, c.jobs, work, c.grain), int) << c.name;
    }
    EXPECT_LE(taken.load(), c.count) << c.name;
    if (c.jobs == 1) {
      EXPECT_EQ(taken.load(), c.throwAt + 1) << c.name;
    }
  }
}

// Once a worker throws, the pool says to stop: each other worker finishes
// the item it holds and takes no other.
TEST(WorkerPool, TheOtherWorkersStopTakingWork) {
  constexpr unsigned kWorkers = 4;
  std::atomic<size_t> next{0}, taken{0};
  WorkerPool pool(kWorkers, [&](const WorkerPool& self) {
    while (!self.stopping()) {
      const size_t item = next++;
      ++taken;
      if (item == 0) {
        while (taken < kWorkers) std::this_thread::yield();  // every worker holds an item
        throw std::runtime_error("item 0");
      }
      while (!self.stopping()) std::this_thread::yield();  // holds its item until the throw is taken
    }
  });
  EXPECT_THROW(pool.wait(), std::runtime_error);
  EXPECT_EQ(taken.load(), kWorkers);
}

// convert's wait: the tick goes on while the workers run, and the throw
// still arrives after them.
TEST(WorkerPool, TheTickRunsWhileWaitingAndTheThrowArrivesAfter) {
  std::atomic<int> ticks{0};
  WorkerPool pool(2, [&](const WorkerPool&) {
    while (ticks == 0) std::this_thread::yield();
    throw std::runtime_error("after a tick");
  });
  EXPECT_THROW(pool.wait(std::chrono::milliseconds(1), [&] { ++ticks; }), std::runtime_error);
  EXPECT_GE(ticks.load(), 1);
}

// A stop (import's Ctrl-C) ends the indexes without an exception.
TEST(WorkerPool, AStopEndsTheIndexes) {
  size_t taken = 0;
  forEachIndex(
      100, 1, [&](size_t) { ++taken; }, 1, [&] { return taken == 7; });
  EXPECT_EQ(taken, 7u);
}

// The folder walk as the source list runs it, one top folder a worker: a
// throw while one folder is listed reaches the caller instead of ending
// the process.
TEST(WorkerPool, AThrowInAFolderWalkReachesTheCaller) {
  const TempDir dir;
  const fs::path& root = dir.path();
  std::vector<fs::path> folders;
  for (int f = 0; f < 8; ++f) {
    folders.push_back(root / ("folder" + std::to_string(f)));
    fs::create_directories(folders.back() / "below");
    for (int i = 0; i < 5; ++i) std::ofstream(folders.back() / "below" / ("file" + std::to_string(i) + ".spr")) << i;
  }
  std::ofstream(folders[5] / "below" / "bad.spr") << "x";
  for (unsigned jobs : {1u, 4u}) {
    std::atomic<size_t> files{0};
    const auto walk = [&](size_t i) {
      plughost::walkFolder(folders[i], [&](const plughost::FolderEntry& e) {
        if (e.path.filename() == "bad.spr") throw std::runtime_error("cannot take " + e.path.filename().string());
        if (e.type == plughost::EntryType::File) ++files;
        return true;
      });
    };
    try {
      forEachIndex(folders.size(), jobs, walk);
      ADD_FAILURE() << jobs << " jobs: nothing thrown";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "cannot take bad.spr") << jobs << " jobs";
    }
    // On one thread the folders after the one that threw are not walked.
    if (jobs == 1) {
      EXPECT_LE(files.load(), 30u);
    }
  }
}

}  // namespace
