// Little-endian building blocks shared by the format writers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace plughost::writers {

using Bytes = std::vector<uint8_t>;

inline void putU8(Bytes& out, uint8_t v) { out.push_back(v); }
inline void putU16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void putI16(Bytes& out, int16_t v) { putU16(out, static_cast<uint16_t>(v)); }
inline void putU32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void putI32(Bytes& out, int32_t v) { putU32(out, static_cast<uint32_t>(v)); }
// Out of line: inlined into a caller, GCC 12 reports false overflows and
// overreads of std::vector::insert on byte ranges (-Wstringop-overflow,
// -Wstringop-overread), which a release build of the tests turns into errors.
void putBytes(Bytes& out, const Bytes& bytes);
void putText(Bytes& out, std::string_view text);

// Overwrites bytes already written (for fixtures that patch a field).
inline void setU16(Bytes& out, size_t offset, uint16_t v) {
  out.at(offset) = static_cast<uint8_t>(v);
  out.at(offset + 1) = static_cast<uint8_t>(v >> 8);
}
inline void setU32(Bytes& out, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.at(offset + i) = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace plughost::writers
