// XXH64, a published 64-bit non-cryptographic hash: a fast hash of content,
// to tell bytes and pixels apart without keeping them. Not for adversaries:
// two inputs made to collide would read as equal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace plughost {

// The hash of data fed in pieces; the same digest as one call over the whole.
class Xxh64 {
 public:
  explicit Xxh64(uint64_t seed = 0);
  void update(std::span<const uint8_t> data);
  void update(const void* data, size_t size) { update({static_cast<const uint8_t*>(data), size}); }
  uint64_t digest() const;

 private:
  uint64_t lanes_[4];
  uint64_t seed_;
  uint64_t total_ = 0;
  uint8_t buffer_[32];
  size_t buffered_ = 0;
};

uint64_t xxh64(std::span<const uint8_t> data, uint64_t seed = 0);

// 16 lower-case hex digits.
std::string hashHex(uint64_t hash);
// The value of 16 hex digits (either case); false for anything else.
bool parseHashHex(std::string_view text, uint64_t& hash);

}  // namespace plughost
