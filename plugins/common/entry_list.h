// What GetFileList hands the host: the counts, a 1-byte extra block holding
// 0, and one zero-filled 1060-byte FileEntry a member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "orva_plugin.h"
#include "owners.h"

class EntryList {
 public:
  // Allocates the extra block, then the entry block.
  explicit EntryList(uint32_t count)
      : extra_(GlobalBlock::allocate(1)),
        entries_(GlobalBlock::allocate(uint64_t{count} * sizeof(FileEntry))),
        count_(count) {}

  // Writes entry i's index and its size into both size fields, and answers
  // its name: kPathUnits zero-filled units for the caller to write. auxText
  // stays empty.
  WCHAR* write(uint32_t i, uint64_t size) {
    uint8_t* record = entries_.bytes() + uint64_t{i} * sizeof(FileEntry);
    const int32_t index = static_cast<int32_t>(i);
    std::memcpy(record + offsetof(FileEntry, index), &index, sizeof index);
    std::memcpy(record + offsetof(FileEntry, firstSize), &size, sizeof size);
    std::memcpy(record + offsetof(FileEntry, secondSize), &size, sizeof size);
    // Every record starts at an even offset, so its text units are aligned.
    return reinterpret_cast<WCHAR*>(record + offsetof(FileEntry, name));
  }

  // Writes the counts and hands both blocks to the host.
  ResultCode handOver(ListCounts* counts, HGLOBAL* extraBlock, HGLOBAL* entryBlock) {
    counts->memberCount = static_cast<int32_t>(count_);
    counts->secondCount = 0;
    *extraBlock = extra_.release();
    *entryBlock = entries_.release();
    return ResultCode::Ok;
  }

 private:
  GlobalBlock extra_, entries_;
  uint32_t count_;
};
