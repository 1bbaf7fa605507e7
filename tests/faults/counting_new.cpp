/*
 * Replaces the global allocation functions so that one chosen allocation can be made to fail. Each
 * operator new form goes through allocate, while malloc and realloc ask failThisOne themselves;
 * all of them share one countdown. It moves only while a Counted object lives, so a test arms it
 * first and then wraps the call under test.
 */
#include "counting_new.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

int counting = 0;
long countdown = 0;
// Stays true after the failure until the next failNthAllocation, even one that disarms, so read it
// before disarming.
bool fired = false;

bool failThisOne();
void* realMalloc(std::size_t size);

void* allocate(std::size_t size, std::size_t alignment = 0) {
  if (failThisOne()) return nullptr;
  // operator new must return a non-null pointer even for size 0, where malloc may return null.
  if (size == 0) size = 1;
  if (alignment > alignof(std::max_align_t)) {
    // aligned_alloc wants a multiple of the alignment: 70 bytes at 32 become 101 / 32 * 32 = 96.
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    return std::aligned_alloc(alignment, rounded);
  }
  // Skips the malloc defined below, which would count the same allocation a second time.
  return realMalloc(size);
}

void* realMalloc(std::size_t size) {
  using Malloc = void* (*)(std::size_t);
  static const Malloc real = reinterpret_cast<Malloc>(dlsym(RTLD_NEXT, "malloc"));
  return real(size);
}

bool failThisOne() {
  // The order matters: with counting off the countdown stays put. Armed with 3, it goes 2, 1, 0
  // and the third call fails; at 0 it stops, so later calls succeed.
  if (counting > 0 && countdown > 0 && --countdown == 0) {
    fired = true;
    return true;
  }
  return false;
}

void* allocateOrThrow(std::size_t size, std::size_t alignment = 0) {
  void* p = allocate(size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace faults {

Counted::Counted() { ++counting; }
Counted::~Counted() { --counting; }

void failNthAllocation(long n) {
  countdown = n;
  fired = false;
}

bool allocationFaultFired() { return fired; }

}  // namespace faults

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
// The nothrow forms return allocate's null directly, since an exception leaving a noexcept
// function would end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) {
  return allocateOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(a));
}

// free takes back both malloc and aligned_alloc memory, so the size and alignment arguments can be
// ignored.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

// malloc and realloc as well, which the plugins' byte buffers and zlib use:
// counted like operator new, otherwise the C library's (or the sanitizer's)
// own, found once with dlsym.
namespace {
template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" void* malloc(std::size_t size) {
  using Malloc = void* (*)(std::size_t);
  static const Malloc real = next<Malloc>("malloc");
  if (failThisOne()) return nullptr;
  return real(size);
}

extern "C" void* realloc(void* p, std::size_t size) {
  using Realloc = void* (*)(void*, std::size_t);
  static const Realloc real = next<Realloc>("realloc");
  // The old block is left untouched and still belongs to the caller, as with a genuine realloc
  // failure.
  if (failThisOne()) return nullptr;
  return real(p, size);
}
