#include "png_filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plughost::pictures {

namespace {

// With left 100, up 50 and upLeft 60 the estimate is 90, at distances 10, 40 and 30, so left wins.
// Ties go to left, then up; changing that order would break decoding of standard files.
uint8_t paeth(int left, int up, int upLeft) {
  const int estimate = left + up - upLeft;
  const int toLeft = std::abs(estimate - left);
  const int toUp = std::abs(estimate - up);
  const int toUpLeft = std::abs(estimate - upLeft);
  if (toLeft <= toUp && toLeft <= toUpLeft) return static_cast<uint8_t>(left);
  if (toUp <= toUpLeft) return static_cast<uint8_t>(up);
  return static_cast<uint8_t>(upLeft);
}

// |v| of the signed byte v, as min(v, 256 - v): a form the vectoriser takes.
inline uint32_t magnitude(uint8_t v) {
  const auto negated = static_cast<uint8_t>(-v);
  return v < negated ? v : negated;
}

// The filters of one row, each a loop without branches over restrict
// pointers, so that the compiler makes vector code of it (png_filter.cpp is
// built with the vectoriser on). first = min(bpp, stride) bytes have no left
// neighbour (taken as 0).
void subRow(const uint8_t* __restrict row, uint8_t* __restrict to, size_t first, size_t stride) {
  for (size_t i = 0; i < first; ++i) to[i] = row[i];
  for (size_t i = first; i < stride; ++i) to[i] = static_cast<uint8_t>(row[i] - row[i - first]);
}
void upRow(const uint8_t* __restrict row, const uint8_t* __restrict previous, uint8_t* __restrict to, size_t stride) {
  for (size_t i = 0; i < stride; ++i) to[i] = static_cast<uint8_t>(row[i] - previous[i]);
}
inline uint8_t average(int left, int up) { return static_cast<uint8_t>((left + up) / 2); }
void averageRow(const uint8_t* __restrict row, const uint8_t* __restrict previous, uint8_t* __restrict to, size_t first,
                size_t stride) {
  for (size_t i = 0; i < first; ++i) to[i] = static_cast<uint8_t>(row[i] - previous[i] / 2);
  for (size_t i = first; i < stride; ++i) to[i] = static_cast<uint8_t>(row[i] - average(row[i - first], previous[i]));
}
// Paeth's predictor in the form without branches: the same choice as
// paeth() (left, then up, then up-left on ties).
inline int predictPaeth(int left, int up, int upLeft) {
  const int toLeft = std::abs(up - upLeft), toUp = std::abs(left - upLeft), toUpLeft = std::abs(left + up - 2 * upLeft);
  return ((toLeft <= toUp) & (toLeft <= toUpLeft)) ? left : toUp <= toUpLeft ? up : upLeft;
}
void paethRow(const uint8_t* __restrict row, const uint8_t* __restrict previous, uint8_t* __restrict to, size_t first,
              size_t stride) {
  for (size_t i = 0; i < first; ++i) to[i] = static_cast<uint8_t>(row[i] - previous[i]);
  for (size_t i = first; i < stride; ++i)
    to[i] = static_cast<uint8_t>(row[i] - predictPaeth(row[i - first], previous[i], previous[i - first]));
}

// The sums of |signed byte| that the five filters (by type) would write of
// one row: the adaptive choice reads the row once for all five and writes only
// the winner.
struct FilterCosts {
  uint64_t of[5] = {};
};

// One byte's share of each filter's cost: x the byte, a, b, c its left, up and
// up-left neighbours.
inline void addCosts(FilterCosts& costs, uint8_t x, uint8_t a, uint8_t b, uint8_t c) {
  costs.of[0] += magnitude(x);
  costs.of[1] += magnitude(static_cast<uint8_t>(x - a));
  costs.of[2] += magnitude(static_cast<uint8_t>(x - b));
  costs.of[3] += magnitude(static_cast<uint8_t>(x - average(a, b)));
  costs.of[4] += magnitude(static_cast<uint8_t>(x - predictPaeth(a, b, c)));
}

#if defined(__SSE2__)
// The sum of |signed byte| of 16 bytes, in the two 64-bit halves.
inline __m128i magnitudeSums(__m128i v) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero);
}
inline __m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }
inline __m128i select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}
// Paeth's predictor of 8 bytes widened to 16-bit lanes, as predictPaeth.
inline __m128i paeth16(__m128i a, __m128i b, __m128i c) {
  const __m128i toLeft = abs16(_mm_sub_epi16(b, c)), toUp = abs16(_mm_sub_epi16(a, c));
  const __m128i toUpLeft = abs16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
  const __m128i notLeft = _mm_or_si128(_mm_cmpgt_epi16(toLeft, toUp), _mm_cmpgt_epi16(toLeft, toUpLeft));
  return select(notLeft, select(_mm_cmpgt_epi16(toUp, toUpLeft), c, b), a);
}
inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The costs of bytes [from, end - (end - from) % 16), 16 at a time with the
// same integers as addCosts; answers where it stopped. Written by hand because
// the compiler's vector code of the byte loop widens every sum to 32-bit lanes
// and took as long as five passes; here Paeth runs in 16-bit lanes and each
// sum of 16 magnitudes is one psadbw.
size_t addCostsBy16(FilterCosts& costs, const uint8_t* row, const uint8_t* previous, size_t first, size_t from,
                    size_t end) {
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
  __m128i sums[5] = {zero, zero, zero, zero, zero};
  size_t i = from;
  for (; end - i >= 16; i += 16) {
    const __m128i x = load(row + i), a = load(row + i - first), b = load(previous + i), c = load(previous + i - first);
    // (a + b) / 2 rounded down: the rounded-up mean less the odd bit.
    const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    const __m128i low = paeth16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i high = paeth16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
    sums[0] = _mm_add_epi64(sums[0], magnitudeSums(x));
    sums[1] = _mm_add_epi64(sums[1], magnitudeSums(_mm_sub_epi8(x, a)));
    sums[2] = _mm_add_epi64(sums[2], magnitudeSums(_mm_sub_epi8(x, b)));
    sums[3] = _mm_add_epi64(sums[3], magnitudeSums(_mm_sub_epi8(x, mean)));
    sums[4] = _mm_add_epi64(sums[4], magnitudeSums(_mm_sub_epi8(x, _mm_packus_epi16(low, high))));
  }
  for (int type = 0; type < 5; ++type) {
    alignas(16) uint64_t halves[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(halves), sums[type]);
    costs.of[type] += halves[0] + halves[1];
  }
  return i;
}
#endif

FilterCosts costsOf(const uint8_t* row, const uint8_t* previous, size_t first, size_t stride) {
  FilterCosts costs;
  for (size_t i = 0; i < first; ++i) addCosts(costs, row[i], 0, previous[i], 0);
  size_t i = first;
#if defined(__SSE2__)
  i = addCostsBy16(costs, row, previous, first, first, stride);
#endif
  for (; i < stride; ++i) addCosts(costs, row[i], row[i - first], previous[i], previous[i - first]);
  return costs;
}

// The type of least cost, the lowest type on ties.
int cheapest(const FilterCosts& costs) {
  int best = 0;
  for (int type = 1; type <= 4; ++type)
    if (costs.of[type] < costs.of[best]) best = type;
  return best;
}

}  // namespace

RowFilter::RowFilter(FilterChoice choice, size_t stride, int bpp)
    : choice_(choice), stride_(stride), bpp_(static_cast<size_t>(bpp)), best_(stride + 1) {}

void RowFilter::apply(int type, const uint8_t* row, const uint8_t* previous) {
  best_[0] = static_cast<uint8_t>(type);
  uint8_t* to = best_.data() + 1;
  const size_t first = std::min(bpp_, stride_);
  switch (type) {
    case 0: std::memcpy(to, row, stride_); break;
    case 1: subRow(row, to, first, stride_); break;
    case 2: upRow(row, previous, to, stride_); break;
    case 3: averageRow(row, previous, to, first, stride_); break;
    default: paethRow(row, previous, to, first, stride_); break;
  }
}

const std::vector<uint8_t>& RowFilter::filter(const uint8_t* row, const uint8_t* previous) {
  switch (choice_) {
    case FilterChoice::None: apply(0, row, previous); break;
    case FilterChoice::Sub: apply(1, row, previous); break;
    case FilterChoice::Adaptive:
      apply(cheapest(costsOf(row, previous, std::min(bpp_, stride_), stride_)), row, previous);
      break;
  }
  return best_;
}

bool unfilterRow(uint8_t type, uint8_t* row, const uint8_t* previous, size_t stride, size_t bpp) {
  const size_t first = std::min(bpp, stride);  // bytes without a left neighbour
  switch (type) {
    case 0: return true;
    case 1:
      // Must run left to right, as each byte adds one already restored: with bpp 1, stored 10, 5,
      // 250 become 10, 15, 9.
      for (size_t i = bpp; i < stride; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
      return true;
    case 2:
      for (size_t i = 0; i < stride; ++i) row[i] = static_cast<uint8_t>(row[i] + previous[i]);
      return true;
    case 3:
      for (size_t i = 0; i < first; ++i) row[i] = static_cast<uint8_t>(row[i] + previous[i] / 2);
      for (size_t i = bpp; i < stride; ++i) row[i] = static_cast<uint8_t>(row[i] + (row[i - bpp] + previous[i]) / 2);
      return true;
    case 4:
      for (size_t i = 0; i < first; ++i) row[i] = static_cast<uint8_t>(row[i] + previous[i]);
      for (size_t i = bpp; i < stride; ++i)
        row[i] = static_cast<uint8_t>(row[i] + paeth(row[i - bpp], previous[i], previous[i - bpp]));
      return true;
    // An unknown type leaves the row unchanged.
    default: return false;
  }
}

}  // namespace plughost::pictures
