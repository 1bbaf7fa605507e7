/*
 * Reads and frees a block through its handle, which must be of fixed memory; a null handle counts
 * as no bytes, and reset clears the handle so that a second call frees nothing.
 */
#include "host_blocks.h"

size_t HostBlock::size() const { return handle_ ? GlobalSize(handle_) : 0; }

std::span<const uint8_t> HostBlock::bytes() const {
  if (handle_ == nullptr) return {};
  return {static_cast<const uint8_t*>(handle_), size()};  // fixed block: the handle is the address
}

std::vector<uint8_t> HostBlock::copy() const {
  const auto b = bytes();
  return {b.begin(), b.end()};
}

void HostBlock::reset() {
  if (handle_ != nullptr) GlobalFree(handle_);
  handle_ = nullptr;
}
