// Tests on the UTF-16 path a plugin is given.
#pragma once

#include <cstddef>
#include <cstring>

#include "win32.h"

inline size_t textLength(const WCHAR* text) {
  size_t n = 0;
  if (text != nullptr)
    while (text[n] != 0) ++n;
  return n;
}

// Whether the first length units of text end in suffix (ASCII), letters
// compared without regard to case.
inline bool endsWithIgnoringCase(const WCHAR* text, size_t length, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (text == nullptr || length < n) return false;
  const WCHAR* tail = text + (length - n);
  auto lower = [](uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
  for (size_t i = 0; i < n; ++i)
    if (lower(static_cast<uint16_t>(tail[i])) != lower(static_cast<unsigned char>(suffix[i]))) return false;
  return true;
}
