#include "block_pool.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

// Under AddressSanitizer a kept block is poisoned, so that a use after
// GlobalFree is still reported though the memory is not given back.
#if defined(__SANITIZE_ADDRESS__)
#define ORVA_POOL_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVA_POOL_POISON 1
#endif
#endif
#ifdef ORVA_POOL_POISON
#include <sanitizer/asan_interface.h>
#define ORVA_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ORVA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define ORVA_POISON(p, n) ((void)(p), (void)(n))
#define ORVA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace winapi {

namespace {

struct Pool {
  Pool() { kept.reserve(kPooledBlocks + 1); }  // so that keeping a block never allocates
  std::mutex mutex;
  std::vector<PoolBlock> kept;  // oldest first, at most kPooledBlocks between calls
  size_t keptBytes = 0;
};

Pool& pool() {
  static auto* p = new Pool();  // never destroyed: blocks may be freed while the process ends
  return *p;
}

// The smallest kept block that holds bytes with at most an eighth to spare,
// taken out of the pool; an empty PoolBlock when none fits.
PoolBlock takeKept(size_t bytes) {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  size_t best = p.kept.size();
  for (size_t i = 0; i < p.kept.size(); ++i) {
    const size_t capacity = p.kept[i].capacity;
    if (capacity < bytes || capacity - bytes > bytes / 8) continue;
    if (best == p.kept.size() || capacity < p.kept[best].capacity) best = i;
  }
  if (best == p.kept.size()) return {};
  const PoolBlock block = p.kept[best];
  p.kept.erase(p.kept.begin() + static_cast<std::ptrdiff_t>(best));
  p.keptBytes -= block.capacity;
  return block;
}

}  // namespace

PoolBlock takeLarge(size_t bytes, bool zeroed) {
  PoolBlock block = takeKept(bytes);
  if (block.memory != nullptr) {
    ORVA_UNPOISON(block.memory, block.capacity);
    if (zeroed) std::memset(block.memory, 0, bytes);
    return block;
  }
  // calloc of fresh pages does not write them: they are zero already.
  void* memory = zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
  return memory == nullptr ? PoolBlock{} : PoolBlock{memory, bytes};
}

void giveLarge(PoolBlock block) {
  if (block.memory == nullptr) return;
  void* freed[kPooledBlocks + 1];  // given back to the system once the lock is let go
  size_t count = 0;
  {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    if (block.capacity > kPooledBytes) {
      freed[count++] = block.memory;
    } else {
      ORVA_POISON(block.memory, block.capacity);
      p.kept.push_back(block);
      p.keptBytes += block.capacity;
    }
    // The oldest go while the pool holds too much.
    while (p.kept.size() > kPooledBlocks || p.keptBytes > kPooledBytes) {
      const PoolBlock oldest = p.kept.front();
      p.kept.erase(p.kept.begin());
      p.keptBytes -= oldest.capacity;
      ORVA_UNPOISON(oldest.memory, oldest.capacity);
      freed[count++] = oldest.memory;
    }
  }
  for (size_t i = 0; i < count; ++i) std::free(freed[i]);
}

}  // namespace winapi
