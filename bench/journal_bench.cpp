// The cost of one journal record as the output stage appends them: from one
// thread and from eight, with no fdatasync, with the batched fdatasync the
// stage uses, and with one after every record. The folder to measure on is
// the first argument (the disk the output goes to), else the current one.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "journal.h"

namespace {

using namespace plughost::keep;
using Clock = std::chrono::steady_clock;

// A record the size of a frame's: its path, its identity, its manifest entry.
JournalRecord frameRecord(int thread, int i) {
  JournalRecord r;
  r.kind = RecordKind::Placed;
  r.path = "sprites/characters/walker" + std::to_string(thread) + "_" + std::to_string(i) + ".spr.0.png";
  r.file = {{0x801, 0, 1000000u + static_cast<uint64_t>(i)}, 4096, 1798292837123456789};
  r.body = R"({"role":"frame","frame":0,"frameCount":8,"width":64,"height":96,"colourType":3,"bytes":4096})";
  return r;
}

double nanosPerRecord(const ConfinedTree& tree, SyncPolicy policy, int threads, int each) {
  tree.removeFile(kJournalName);
  Replay replay;
  std::error_code ec;
  auto journal = JournalWriter::open(tree, kJournalName, policy, replay, ec);
  if (!journal) {
    std::fprintf(stderr, "cannot open the journal: %s\n", ec.message().c_str());
    std::exit(1);
  }
  const auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < each; ++i) journal->append(frameRecord(t, i));
    });
  for (std::thread& w : workers) w.join();
  journal->sync();
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  return ns / (threads * each);
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path folder =
      std::filesystem::path(argc > 1 ? argv[1] : ".") / ("journal-bench-" + std::to_string(::getpid()));
  std::error_code ec;
  auto tree = ConfinedTree::open(folder, ec);
  if (!tree) return std::fprintf(stderr, "cannot open %s: %s\n", folder.c_str(), ec.message().c_str()), 1;
  const struct {
    const char* name;
    SyncPolicy policy;
    int each;
  } policies[] = {
      {"no fdatasync", {1, std::chrono::milliseconds(0), true}, 20000},
      {"fdatasync per 256 records or 1 s", {}, 20000},
      {"fdatasync per record", {1, std::chrono::milliseconds(0), false}, 500},
  };
  std::printf("%-36s %14s %14s\n", "policy", "1 thread", "8 threads");
  for (const auto& p : policies) {
    const double one = nanosPerRecord(*tree, p.policy, 1, p.each);
    const double eight = nanosPerRecord(*tree, p.policy, 8, p.each / 8);
    std::printf("%-36s %11.0f ns %11.0f ns\n", p.name, one, eight);
  }
  tree->removeFile(kJournalName);
  std::filesystem::remove(folder);
  return 0;
}
