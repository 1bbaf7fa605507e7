// The items of convert: a source file, or one member of an archive. A worker
// offers it to the plugins, goes into an archive's members (new items), and
// hands every frame of a picture to the output stage, all frames of one
// source in one item.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host_calls.h"
#include "output_stage.h"
#include "plugin_set.h"
#include "sources.h"
#include "work_queue.h"

namespace plughost {

struct Task {
  uint32_t slot = 0;
  bool isMember = false;
  MemberInfo member;
  Stem stem;  // a member's
  const LoadedPlugin* archive = nullptr;
};

struct ItemSettings {
  std::string match;  // --match; empty: everything
  int pngLevel = 1;
};

// Archive handles one worker keeps open for the members it fetches.
struct WorkerState {
  std::deque<std::pair<uint32_t, OpenHandle>> archives;  // most recent first
};

class Items {
 public:
  Items(const PluginSet& plugins, const std::vector<Source>& sources, OutputStage& output, WorkQueue<Task>& queue,
        ItemSettings settings);
  // Queues a source, unless it is kept from an earlier run.
  void queueSource(uint32_t slot);
  void work(const Task& task, WorkerState& state);
  // A worker's item ended in an exception: recorded as a failure, the source left unfinished.
  void crashed(const Task& task, const std::string& what);
  uint64_t sourcesDone() const { return done_.load(); }

 private:
  void workFile(const Task& task);
  void workMember(const Task& task, WorkerState& state);
  // False when the run stopped before every frame was handled.
  bool convertImage(const OpenHandle& image, uint32_t slot, const Stem& stem, int64_t memberIndex,
                    const std::string& memberName);
  // A file or member that no plugin took: not an image, or a failure.
  void refused(uint32_t slot, int64_t memberIndex, const std::string& member, const std::string& name,
               std::span<const uint8_t> head, const OfferResult& offer, uint64_t& notImages);
  void memberFinished(uint32_t slot, bool whole);
  void finish(uint32_t slot);

  const PluginSet& plugins_;
  const std::vector<Source>& sources_;
  OutputStage& output_;
  WorkQueue<Task>& queue_;
  ItemSettings settings_;
  std::unique_ptr<std::atomic<int64_t>[]> pending_;  // per archive source: members not yet done
  std::unique_ptr<std::atomic<bool>[]> cut_;         // per source: an item of it was cut short
  std::vector<uint64_t> bounds_;                     // per archive source: the largest a member can be
  std::atomic<uint64_t> done_{0};
};

// The name of a frame's file after its stem: ".png" for a single frame, else
// ".<n>.png" with as many digits as the last frame number.
std::string frameSuffix(int32_t frame, int32_t count);

}  // namespace plughost
