// The memory behind large blocks of GlobalAlloc and HeapAlloc. A block of a
// megabyte or more is a fresh mapping of the C library's each time, and the
// first write to each of its 4 KiB pages is a page fault: on the machine
// measured, the 12 k faults of a 48 MiB block took about 24 ms, longer than
// decoding into it. So a freed large block is kept (a few, up to a byte cap)
// and given to the next allocation it fits, whose pages are then already there.
#pragma once

#include <cstddef>

namespace winapi {

inline constexpr size_t kPooledMinimum = size_t{1} << 20;  // smaller blocks: the C library reuses them itself
inline constexpr size_t kPooledBlocks = 4;
inline constexpr size_t kPooledBytes = size_t{160} << 20;

struct PoolBlock {
  void* memory = nullptr;  // null when none was had
  size_t capacity = 0;     // the bytes behind memory, at least those asked for
};

// Memory for bytes (kPooledMinimum or more): a kept block it fits (not more
// than an eighth larger), else a new one; zeroed when zeroed is set. Thread-safe.
PoolBlock takeLarge(size_t bytes, bool zeroed);

// Gives back memory from takeLarge: kept for a later takeLarge, or freed.
void giveLarge(PoolBlock block);

}  // namespace winapi
