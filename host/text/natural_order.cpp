#include "natural_order.h"

namespace plughost {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

size_t digitsFrom(std::string_view s, size_t at) {
  size_t end = at;
  while (end < s.size() && isDigit(s[end])) ++end;
  return end;
}

// <0, 0, >0 as the digit runs a[ai..ae) and b[bi..be) compare by value; the
// run with fewer leading zeros first when the values are equal.
int compareRuns(std::string_view a, size_t ai, size_t ae, std::string_view b, size_t bi, size_t be) {
  size_t az = ai, bz = bi;
  while (az + 1 < ae && a[az] == '0') ++az;
  while (bz + 1 < be && b[bz] == '0') ++bz;
  if (ae - az != be - bz) return ae - az < be - bz ? -1 : 1;
  const int digits = a.substr(az, ae - az).compare(b.substr(bz, be - bz));
  if (digits != 0) return digits;
  if (az - ai != bz - bi) return az - ai < bz - bi ? -1 : 1;
  return 0;
}

// One path part against another.
int comparePart(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      const size_t ae = digitsFrom(a, i), be = digitsFrom(b, j);
      if (const int c = compareRuns(a, i, ae, b, j, be); c != 0) return c;
      i = ae;
      j = be;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  if (i == a.size() && j == b.size()) return 0;
  return i == a.size() ? -1 : 1;
}

std::string_view partAt(std::string_view s, size_t& at) {
  const size_t slash = s.find('/', at);
  const size_t end = slash == std::string_view::npos ? s.size() : slash;
  const std::string_view part = s.substr(at, end - at);
  at = end + 1;
  return part;
}

}  // namespace

bool naturalLess(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  // Equal up to where one path ends: the shorter one first.
  while (i <= a.size() && j <= b.size()) {
    const std::string_view pa = partAt(a, i), pb = partAt(b, j);
    if (const int c = comparePart(pa, pb); c != 0) return c < 0;
  }
  return i > a.size() && j <= b.size();
}

}  // namespace plughost
