// The handles the C interface hands out. A handle is a number, never an
// address: each open object gets the next of a 64-bit count (never reused),
// and every call looks its handle up in the table of open objects first, so
// a closed, foreign or made-up handle is refused instead of dereferenced.
// The table holds shared owners: an object closed on one thread while
// another is inside a call on it lives until that call returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace plughost::capi {

// Distinct for every object of every type, so that a picture's handle given
// as an archive's is refused too.
inline std::atomic<uint64_t> nextHandle{0x1000};

template <class T>
class HandleTable {
 public:
  // Never destroyed: handles a program leaves open at exit stay reachable,
  // and no plugin is called while the process is tearing down.
  static HandleTable& instance() {
    static HandleTable* table = new HandleTable;
    return *table;
  }

  template <class Handle>
  Handle* add(std::shared_ptr<T> object) {
    const uint64_t id = nextHandle.fetch_add(1);
    std::lock_guard lock(mutex_);
    objects_.emplace(id, std::move(object));
    return reinterpret_cast<Handle*>(static_cast<uintptr_t>(id));
  }

  // Null when the handle is not open.
  std::shared_ptr<T> find(const void* handle) {
    std::lock_guard lock(mutex_);
    const auto it = objects_.find(reinterpret_cast<uintptr_t>(handle));
    return it == objects_.end() ? nullptr : it->second;
  }

  // The object, taken out of the table (null when the handle is not open).
  std::shared_ptr<T> remove(const void* handle) {
    std::lock_guard lock(mutex_);
    const auto it = objects_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == objects_.end()) return nullptr;
    std::shared_ptr<T> object = std::move(it->second);
    objects_.erase(it);
    return object;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<uintptr_t, std::shared_ptr<T>> objects_;
};

}  // namespace plughost::capi
