// UTF-8 encoding and validating decoding, shared by the Win32 layer (paths)
// and the hosts (names, text).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace utf8 {

inline void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The length of the valid, shortest-form sequence at text[at] with its code
// point in cp, or 0 (and cp untouched) when the byte there starts none.
inline size_t decodeAt(std::string_view text, size_t at, char32_t& cp) {
  const auto b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  size_t len = 0;
  char32_t value = 0, minimum = 0;
  if ((b & 0xE0) == 0xC0) {
    len = 2, value = b & 0x1F, minimum = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3, value = b & 0x0F, minimum = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4, value = b & 0x07, minimum = 0x10000;
  }
  if (len == 0 || len > text.size() - at) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(text[at + k]);
    if ((c & 0xC0) != 0x80) return 0;
    value = (value << 6) | (c & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) return 0;
  cp = value;
  return len;
}

// Bytes that are not UTF-8 (a POSIX file name may hold any bytes) carried
// through text that must be Unicode: each such byte b as the lone low
// surrogate U+DC00 + b (U+DC80 to U+DCFF), which no UTF-8 text can hold, so
// that the original bytes can be had back. Other systems do the same for
// file names (Python calls it surrogateescape).
inline constexpr char32_t kEscapedByteBase = 0xDC00;
inline bool isEscapedByte(char32_t cp) { return cp >= 0xDC80 && cp <= 0xDCFF; }

// Code points of UTF-8 text; every byte that is not part of a valid,
// shortest-form sequence becomes U+FFFD, or with keepBytes its escape.
inline std::vector<char32_t> decode(std::string_view text, bool keepBytes = false) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    const size_t len = decodeAt(text, i, cp);
    if (len == 0) cp = keepBytes ? kEscapedByteBase + static_cast<unsigned char>(text[i]) : 0xFFFD;
    out.push_back(cp);
    i += len == 0 ? 1 : len;  // an invalid byte: resynchronise on the next one
  }
  return out;
}

}  // namespace utf8
