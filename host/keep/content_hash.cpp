#include "content_hash.h"

#include <cstring>
#include <memory>

#include "confined_tree.h"

namespace plughost::keep {

namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t kPrime5 = 0x27D4EB2F165667C5ull;

constexpr uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Little-endian loads, whatever the machine's order.
uint64_t load64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
uint32_t load32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

constexpr uint64_t round(uint64_t acc, uint64_t input) { return rotl(acc + input * kPrime2, 31) * kPrime1; }
constexpr uint64_t merge(uint64_t acc, uint64_t lane) { return (acc ^ round(0, lane)) * kPrime1 + kPrime4; }

}  // namespace

ContentHash::ContentHash() : lanes_{kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1} {}

void ContentHash::block(const uint8_t* p) {
  for (int i = 0; i < 4; ++i) lanes_[i] = round(lanes_[i], load64(p + 8 * i));
}

void ContentHash::add(std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t left = bytes.size();
  total_ += left;
  if (pendingBytes_ != 0) {
    const size_t take = std::min(left, sizeof pending_ - pendingBytes_);
    std::memcpy(pending_ + pendingBytes_, p, take);
    pendingBytes_ += take;
    p += take;
    left -= take;
    if (pendingBytes_ < sizeof pending_) return;
    block(pending_);
    pendingBytes_ = 0;
  }
  for (; left >= 32; p += 32, left -= 32) block(p);
  if (left != 0) std::memcpy(pending_, p, left);
  pendingBytes_ = left;
}

uint64_t ContentHash::value() const {
  uint64_t h;
  if (total_ >= 32) {
    h = rotl(lanes_[0], 1) + rotl(lanes_[1], 7) + rotl(lanes_[2], 12) + rotl(lanes_[3], 18);
    for (const uint64_t lane : lanes_) h = merge(h, lane);
  } else {
    h = lanes_[2] + kPrime5;  // lanes_[2] is still the seed
  }
  h += total_;
  const uint8_t* p = pending_;
  size_t left = pendingBytes_;
  for (; left >= 8; p += 8, left -= 8) h = rotl(h ^ round(0, load64(p)), 27) * kPrime1 + kPrime4;
  if (left >= 4) {
    h = rotl(h ^ (uint64_t{load32(p)} * kPrime1), 23) * kPrime2 + kPrime3;
    p += 4;
    left -= 4;
  }
  for (; left > 0; ++p, --left) h = rotl(h ^ (*p * kPrime5), 11) * kPrime1;
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  h *= kPrime3;
  h ^= h >> 32;
  return h;
}

std::string ContentHash::text() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  const uint64_t v = value();
  std::string out(16, '0');
  for (int i = 0; i < 16; ++i) out[15 - i] = kDigits[(v >> (4 * i)) & 15];
  return out;
}

std::string contentHash(std::span<const uint8_t> bytes) {
  ContentHash hash;
  hash.add(bytes);
  return hash.text();
}

std::optional<std::string> contentHash(std::FILE* file) {
  ContentHash hash;
  // Not zeroed: fread fills what is hashed, and zeroing 256 KiB for every
  // file is more work than hashing a game's small file.
  constexpr size_t kChunk = size_t{1} << 18;
  const std::unique_ptr<uint8_t[]> buffer = std::make_unique_for_overwrite<uint8_t[]>(kChunk);
  for (size_t n; (n = std::fread(buffer.get(), 1, kChunk, file)) > 0;) hash.add({buffer.get(), n});
  if (std::ferror(file)) return std::nullopt;
  return hash.text();
}

std::optional<std::string> contentHash(const ConfinedTree& tree, std::string_view path) {
  std::error_code ec;
  FileStream file = tree.openRead(path, ec);
  if (!file) return std::nullopt;
  return contentHash(file.get());
}

}  // namespace plughost::keep
