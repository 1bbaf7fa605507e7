/*
 * Hashes input in 32-byte stripes, each giving eight bytes to each of four lanes; bytes that do
 * not fill a stripe wait in buffer_ for the next update or for digest. digest joins the lanes,
 * then mixes in the total length and the waiting bytes. It leaves the state as it is, so more data
 * may follow.
 */
#include "xxh64.h"

#include <algorithm>
#include <cstring>

#include "text_util.h"

namespace plughost {

namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t kPrime5 = 0x27D4EB2F165667C5ull;

// r must be 1 to 63: a shift by 64 is undefined.
constexpr uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Little-endian on every host we build for; read byte by byte so that no
// alignment is assumed.
uint64_t read64(const uint8_t* p) {
  uint64_t v = 0;
  // From the last byte down, so that p[0] ends up lowest.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
uint32_t read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

uint64_t round(uint64_t lane, uint64_t input) { return rotl(lane + input * kPrime2, 31) * kPrime1; }
uint64_t merge(uint64_t acc, uint64_t lane) { return (acc ^ round(0, lane)) * kPrime1 + kPrime4; }

}  // namespace

Xxh64::Xxh64(uint64_t seed)
    : lanes_{seed + kPrime1 + kPrime2, seed + kPrime2, seed, seed - kPrime1}, seed_(seed), buffer_{} {}

void Xxh64::update(std::span<const uint8_t> data) {
  const uint8_t* p = data.data();
  size_t left = data.size();
  total_ += left;
  // With 20 bytes waiting and 50 arriving, 12 complete the stripe, 32 are hashed straight from the
  // input and 6 wait.
  if (buffered_ > 0) {
    const size_t take = std::min(left, sizeof buffer_ - buffered_);
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    left -= take;
    // Still short of a stripe: going on would reset buffered_ to 0 and lose the waiting bytes.
    if (buffered_ < sizeof buffer_) return;
    for (int i = 0; i < 4; ++i) lanes_[i] = round(lanes_[i], read64(buffer_ + 8 * i));
    buffered_ = 0;
  }
  for (; left >= 32; p += 32, left -= 32)
    for (int i = 0; i < 4; ++i) lanes_[i] = round(lanes_[i], read64(p + 8 * i));
  if (left > 0) std::memcpy(buffer_, p, left);
  buffered_ = left;
}

uint64_t Xxh64::digest() const {
  uint64_t h = 0;
  if (total_ >= 32) {
    h = rotl(lanes_[0], 1) + rotl(lanes_[1], 7) + rotl(lanes_[2], 12) + rotl(lanes_[3], 18);
    for (uint64_t lane : lanes_) h = merge(h, lane);
  } else {
    // Under 32 bytes no stripe has reached the lanes, so the seed is the start.
    h = seed_ + kPrime5;
  }
  h += total_;
  const uint8_t* p = buffer_;
  size_t left = buffered_;
  // At most 31 bytes are left: 15, say, go as one 8-byte step, one 4-byte step and three single
  // bytes.
  for (; left >= 8; p += 8, left -= 8) h = rotl(h ^ round(0, read64(p)), 27) * kPrime1 + kPrime4;
  if (left >= 4) {
    h = rotl(h ^ (uint64_t{read32(p)} * kPrime1), 23) * kPrime2 + kPrime3;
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

uint64_t xxh64(std::span<const uint8_t> data, uint64_t seed) {
  Xxh64 hash(seed);
  hash.update(data);
  return hash.digest();
}

// Written with the high byte first, as a number reads.
std::string hashHex(uint64_t hash) {
  uint8_t bytes[8];
  for (int i = 7; i >= 0; --i, hash >>= 8) bytes[i] = static_cast<uint8_t>(hash);
  return hexBytes(bytes);
}

bool parseHashHex(std::string_view text, uint64_t& hash) {
  uint8_t bytes[8];
  // On failure hash keeps its old value.
  if (!parseHexBytes(text, bytes)) return false;
  hash = 0;
  for (uint8_t b : bytes) hash = hash << 8 | b;
  return true;
}

}  // namespace plughost
