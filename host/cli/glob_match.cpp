#include "glob_match.h"

#include <cstdint>

namespace plughost {

namespace {

char32_t lowerAscii(char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// The code point at text[i], advancing i; a byte that starts no valid UTF-8
// sequence stands for itself, so any name can be matched.
char32_t next(std::string_view text, size_t& i) {
  const auto b = static_cast<unsigned char>(text[i]);
  const size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
  if (len == 1 || len > text.size() - i) {
    ++i;
    return b;
  }
  char32_t cp = b & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return b;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += len;
  return cp;
}

// A set starting after its '['; p is left after its ']'. A set without its
// closing ']' is no set: false with p unchanged, and the '[' is matched literally.
bool matchSet(std::string_view pattern, size_t& p, char32_t c, bool& matched) {
  size_t i = p;
  bool negate = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negate = true;
    ++i;
  }
  bool hit = false;
  bool first = true;
  while (i < pattern.size() && (first || pattern[i] != ']')) {
    first = false;
    const char32_t low = lowerAscii(next(pattern, i));
    char32_t high = low;
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      ++i;
      high = lowerAscii(next(pattern, i));
    }
    if (low <= c && c <= high) hit = true;
  }
  if (i >= pattern.size()) return false;
  p = i + 1;
  matched = hit != negate;
  return true;
}

// Whether the pattern element at p matches c; p is advanced past it when it does.
bool matchOne(std::string_view pattern, size_t& p, char32_t c) {
  if (pattern[p] == '?') {
    ++p;
    return true;
  }
  size_t setEnd = p + 1;
  bool inSet = false;
  if (pattern[p] == '[' && matchSet(pattern, setEnd, c, inSet)) {
    if (inSet) p = setEnd;
    return inSet;
  }
  size_t after = p;
  if (lowerAscii(next(pattern, after)) != c) return false;
  p = after;
  return true;
}

}  // namespace

bool globMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0;
  size_t n = 0;
  // Where to go on after the last '*' when the rest fails: the pattern after
  // the star, and one more character of the name taken by it. Only the last
  // star needs retrying, so the match is linear in pattern times name.
  size_t starP = SIZE_MAX;
  size_t starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = ++p;
      starN = n;
      continue;
    }
    if (p < pattern.size()) {
      size_t nextN = n;
      const char32_t c = lowerAscii(next(name, nextN));
      if (matchOne(pattern, p, c)) {
        n = nextN;
        continue;
      }
    }
    if (starP == SIZE_MAX) return false;
    p = starP;
    next(name, starN);
    n = starN;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace plughost
