#include "png_filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace plughost::pictures {

namespace {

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
// the winner. Summed in 32 bits over pieces of 2^24 bytes (at most 2^31 each),
// and the pieces in 64.
struct FilterCosts {
  uint64_t of[5] = {};
};
FilterCosts costsOf(const uint8_t* __restrict row, const uint8_t* __restrict previous, size_t first, size_t stride) {
  FilterCosts costs;
  for (size_t i = 0; i < first; ++i) {
    const uint8_t x = row[i], up = previous[i];
    costs.of[0] += magnitude(x);
    costs.of[1] += magnitude(x);
    costs.of[2] += magnitude(static_cast<uint8_t>(x - up));
    costs.of[3] += magnitude(static_cast<uint8_t>(x - up / 2));
    costs.of[4] += magnitude(static_cast<uint8_t>(x - up));
  }
  constexpr size_t kPiece = size_t{1} << 24;
  for (size_t from = first; from < stride; from += kPiece) {
    const size_t end = std::min(stride, from + kPiece);
    uint32_t none = 0, sub = 0, up = 0, avg = 0, paeth = 0;
    for (size_t i = from; i < end; ++i) {
      const uint8_t x = row[i], a = row[i - first], b = previous[i], c = previous[i - first];
      none += magnitude(x);
      sub += magnitude(static_cast<uint8_t>(x - a));
      up += magnitude(static_cast<uint8_t>(x - b));
      avg += magnitude(static_cast<uint8_t>(x - average(a, b)));
      paeth += magnitude(static_cast<uint8_t>(x - predictPaeth(a, b, c)));
    }
    costs.of[0] += none;
    costs.of[1] += sub;
    costs.of[2] += up;
    costs.of[3] += avg;
    costs.of[4] += paeth;
  }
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
    default: return false;
  }
}

}  // namespace plughost::pictures
