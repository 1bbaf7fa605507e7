// The open archives that convert's workers fetch members from: one handle
// per archive, shared by every worker, so that memory does not grow with -j
// (an archive plugin keeps the whole listing in each handle: 60,000 members
// are tens of megabytes). A plugin handle is not for two threads at once, so
// each archive's fetches take turns; the members are decoded side by side.
// At most kOpenArchives stay open: one idle the longest is closed for a new
// one, and opened (and listed) again when one of its members comes up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host_calls.h"
#include "plugin_set.h"

namespace plughost {

// Why a member could not be fetched: the call that failed, with its answer.
struct FetchFailure {
  std::string call;  // Open (opening the archive again), GetFileList or GetFile
  CallError error;
};

class ArchiveHandles {
 public:
  static constexpr size_t kOpenArchives = 8;

  explicit ArchiveHandles(size_t sources);
  ~ArchiveHandles();
  ArchiveHandles(const ArchiveHandles&) = delete;
  ArchiveHandles& operator=(const ArchiveHandles&) = delete;

  // The handle that listed the archive, kept for its members.
  void keep(uint32_t slot, OpenHandle handle);
  // Member index of the archive at slot, through its handle (opened and
  // listed again when it was closed); false with the failure.
  bool fetch(uint32_t slot, const LoadedPlugin& plugin, const std::filesystem::path& path, int32_t index,
             HostBlock& block, FetchFailure& failure);
  // The archive's members are all done: its handle is closed.
  void release(uint32_t slot);

 private:
  struct Entry {
    std::mutex mutex;  // the handle's turn
    OpenHandle handle;
    uint64_t lastUse = 0;
  };
  bool reopen(Entry& entry, const LoadedPlugin& plugin, const std::filesystem::path& path, FetchFailure& failure);
  void noteOpen(uint32_t slot);  // closes the archive idle the longest when too many are open

  std::vector<std::unique_ptr<Entry>> entries_;  // by slot
  std::vector<uint32_t> open_;                   // slots whose handle is open
  std::mutex tableMutex_;                        // open_, lastUse
  uint64_t clock_ = 0;
};

}  // namespace plughost
