#include "glob.h"

#include <string>

#include "text_util.h"

namespace plughost {

namespace {

// A bracket expression at pattern[i] ('[' there); sets end past its ']' and
// matched. False when it is no complete bracket (then '[' is a plain character).
bool bracket(std::string_view pattern, size_t i, char c, size_t& end, bool& matched) {
  size_t j = i + 1;
  const bool negate = j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^');
  if (negate) ++j;
  bool found = false;
  bool first = true;
  for (; j < pattern.size() && (first || pattern[j] != ']'); first = false) {
    char low = asciiLower(pattern[j]);
    char high = low;
    if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
      high = asciiLower(pattern[j + 2]);
      j += 3;
    } else {
      ++j;
    }
    if (c >= low && c <= high) found = true;
  }
  if (j >= pattern.size()) return false;
  end = j + 1;
  matched = found != negate;
  return true;
}

}  // namespace

bool globMatches(std::string_view pattern, std::string_view text) {
  // Greedy with one backtrack point, the last '*': linear for patterns with one star, and never
  // worse than pattern x text.
  size_t p = 0, t = 0;
  size_t starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    const char c = asciiLower(text[t]);
    if (p < pattern.size()) {
      const char pc = pattern[p];
      if (pc == '*') {
        starP = ++p;
        starT = t;
        continue;
      }
      if (pc == '?') {
        ++p;
        ++t;
        continue;
      }
      if (pc == '[') {
        size_t end = 0;
        bool matched = false;
        if (bracket(pattern, p, c, end, matched)) {
          if (matched) {
            p = end;
            ++t;
            continue;
          }
        } else if (c == '[') {
          ++p;
          ++t;
          continue;
        }
      } else if (asciiLower(pc) == c) {
        ++p;
        ++t;
        continue;
      }
    }
    if (starP == std::string_view::npos) return false;
    p = starP;
    t = ++starT;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool pathMatches(std::string_view pattern, std::string_view path) {
  std::string normal(path);
  for (char& c : normal)
    if (c == '\\') c = '/';
  if (globMatches(pattern, normal)) return true;
  if (pattern.find('/') != std::string_view::npos) return false;
  const size_t slash = normal.rfind('/');
  return slash != std::string::npos && globMatches(pattern, std::string_view(normal).substr(slash + 1));
}

}  // namespace plughost
