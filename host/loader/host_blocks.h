// The host's owner of a global block that a plugin handed out: read it, then
// free it with GlobalFree.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "win32.h"

class HostBlock {
 public:
  HostBlock() = default;
  explicit HostBlock(HGLOBAL handle) : handle_(handle) {}
  HostBlock(HostBlock&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  HostBlock& operator=(HostBlock&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;
  ~HostBlock() { reset(); }

  HGLOBAL handle() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  size_t size() const;  // GlobalSize
  std::span<const uint8_t> bytes() const;
  std::vector<uint8_t> copy() const;
  void reset();

 private:
  HGLOBAL handle_ = nullptr;
};
