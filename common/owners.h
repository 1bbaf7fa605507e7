// Owners for what a plugin or the host acquires: heap bytes, Win32 handles,
// global blocks. Each releases in its destructor; a plugin hands a global
// block to the host with release() only when the call answers Ok.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include "byte_view.h"
#include "win32.h"

// The most one allocation may ask for. The fuzz build caps it at 1 MiB (a
// 512 x 512 RGBA frame, a sheet of seven tiles, the largest TEX index), so
// that an input declaring a huge image, sheet or member list is refused as an
// exhausted heap is, before it can fault in megabytes: every execution stays
// well below a millisecond. Elsewhere only the address space limits it.
#ifdef ORVA_FUZZ_CAPS
inline constexpr uint64_t kLargestAllocation = uint64_t{1} << 20;
#else
inline constexpr uint64_t kLargestAllocation = SIZE_MAX;
#endif

// An uninitialised heap buffer of a known size. Allocation failure throws
// std::bad_alloc, which the entry guard answers with Failed.
class HeapBytes {
 public:
  HeapBytes() = default;
  static HeapBytes allocate(uint64_t size) {
    HeapBytes b;
    b.resize(size);
    return b;
  }
  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  ByteView view() const { return ByteView(bytes_.get(), size_); }
  // Keeps the first size bytes (size not above the current size); the memory stays.
  void shrink(size_t size) {
    if (size < size_) size_ = size;
  }
  // Grows or shrinks the buffer in place where the heap allows (realloc),
  // keeping the first min(old, new) bytes.
  void resize(uint64_t size) {
    if (size > kLargestAllocation) throw std::bad_alloc();
    void* grown = std::realloc(bytes_.get(), size ? static_cast<size_t>(size) : 1);
    if (grown == nullptr) throw std::bad_alloc();
    (void)bytes_.release();
    bytes_.reset(static_cast<uint8_t*>(grown));
    size_ = static_cast<size_t>(size);
  }

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> bytes_;
  size_t size_ = 0;
};

// Bytes of the process heap (HeapAlloc), not cleared: for a buffer of a
// plugin's own that is filled before it is read. Unlike HeapBytes it cannot
// grow; on POSIX a large one freed is kept for the next (block_pool.h), so its
// pages need not be faulted in again.
class ProcessHeapBytes {
 public:
  ProcessHeapBytes() = default;
  // Throws std::bad_alloc when the bytes cannot be had; size 0 takes one byte.
  static ProcessHeapBytes allocate(uint64_t size) {
    if (size > kLargestAllocation) throw std::bad_alloc();
    void* memory = HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(size ? size : 1));
    if (memory == nullptr) throw std::bad_alloc();
    ProcessHeapBytes b;
    b.bytes_ = static_cast<uint8_t*>(memory);
    b.size_ = static_cast<size_t>(size);
    return b;
  }
  ProcessHeapBytes(ProcessHeapBytes&& other) noexcept
      : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  ProcessHeapBytes& operator=(ProcessHeapBytes&& other) noexcept {
    if (this != &other) {
      reset();
      bytes_ = std::exchange(other.bytes_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ProcessHeapBytes(const ProcessHeapBytes&) = delete;
  ProcessHeapBytes& operator=(const ProcessHeapBytes&) = delete;
  ~ProcessHeapBytes() { reset(); }

  uint8_t* data() const { return bytes_; }
  size_t size() const { return size_; }
  void reset() {
    if (bytes_ != nullptr) HeapFree(GetProcessHeap(), 0, bytes_);
    bytes_ = nullptr;
    size_ = 0;
  }

 private:
  uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
};

// A Win32 handle (a file, a folder, a process, an event), closed at the end
// of its owner. Empty is either answer a failing call gives: CreateFileW's
// INVALID_HANDLE_VALUE, or the null of OpenProcess and CreateEventW.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(FileHandle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { reset(); }

  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  // Gives the handle up: it is no longer closed here.
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  void reset() {
    if (valid()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// A fixed, zero-filled global block (GMEM_ZEROINIT) whose handle is its address.
class GlobalBlock {
 public:
  GlobalBlock() = default;
  // Throws std::bad_alloc when the block cannot be had.
  static GlobalBlock allocate(uint64_t bytes) {
    if (bytes > kLargestAllocation) throw std::bad_alloc();
    HGLOBAL h = GlobalAlloc(GMEM_ZEROINIT, static_cast<SIZE_T>(bytes));
    if (h == nullptr) throw std::bad_alloc();
    GlobalBlock b;
    b.handle_ = h;
    b.size_ = static_cast<size_t>(bytes);
    return b;
  }
  GlobalBlock(GlobalBlock&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  GlobalBlock& operator=(GlobalBlock&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  GlobalBlock(const GlobalBlock&) = delete;
  GlobalBlock& operator=(const GlobalBlock&) = delete;
  ~GlobalBlock() { reset(); }

  // The block's bytes, written directly (a fixed block's handle is its address).
  uint8_t* bytes() const { return static_cast<uint8_t*>(handle_); }
  size_t size() const { return size_; }
  HGLOBAL handle() const { return handle_; }
  // Hands the block to the host: it is no longer freed here.
  HGLOBAL release() {
    size_ = 0;
    return std::exchange(handle_, nullptr);
  }
  void reset() {
    if (handle_ != nullptr) GlobalFree(handle_);
    handle_ = nullptr;
    size_ = 0;
  }

 private:
  HGLOBAL handle_ = nullptr;
  size_t size_ = 0;
};

// GlobalLock for the lifetime of the object, GlobalUnlock after.
class BlockLock {
 public:
  explicit BlockLock(const GlobalBlock& block)
      : handle_(block.handle()), bytes_(static_cast<uint8_t*>(GlobalLock(block.handle()))) {
    if (bytes_ == nullptr) throw std::bad_alloc();
  }
  BlockLock(const BlockLock&) = delete;
  BlockLock& operator=(const BlockLock&) = delete;
  ~BlockLock() { GlobalUnlock(handle_); }
  uint8_t* bytes() const { return bytes_; }

 private:
  HGLOBAL handle_;
  uint8_t* bytes_;
};
