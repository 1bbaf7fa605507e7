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
void averageRow(const uint8_t* __restrict row, const uint8_t* __restrict previous, uint8_t* __restrict to, size_t first,
                size_t stride) {
  for (size_t i = 0; i < first; ++i) to[i] = static_cast<uint8_t>(row[i] - previous[i] / 2);
  for (size_t i = first; i < stride; ++i) to[i] = static_cast<uint8_t>(row[i] - (row[i - first] + previous[i]) / 2);
}
// Paeth's predictor in the form without branches: the same choice as
// paeth() (left, then up, then up-left on ties).
void paethRow(const uint8_t* __restrict row, const uint8_t* __restrict previous, uint8_t* __restrict to, size_t first,
              size_t stride) {
  for (size_t i = 0; i < first; ++i) to[i] = static_cast<uint8_t>(row[i] - previous[i]);
  for (size_t i = first; i < stride; ++i) {
    const int left = row[i - first], up = previous[i], upLeft = previous[i - first];
    const int toLeft = std::abs(up - upLeft), toUp = std::abs(left - upLeft),
              toUpLeft = std::abs(left + up - 2 * upLeft);
    const int predicted = (toLeft <= toUp) & (toLeft <= toUpLeft) ? left : toUp <= toUpLeft ? up : upLeft;
    to[i] = static_cast<uint8_t>(row[i] - predicted);
  }
}

// The sum of |signed byte| of a filtered row (its type byte not counted):
// for a byte v that is min(v, 256 - v), a form the vectoriser takes. Summed
// in 32 bits over pieces short enough not to overflow them.
uint64_t cost(const uint8_t* __restrict filtered, size_t n) {
  constexpr size_t kPiece = size_t{1} << 24;  // 2^24 bytes of at most 128
  uint64_t total = 0;
  for (size_t at = 0; at < n; at += kPiece) {
    const size_t end = std::min(n, at + kPiece);
    uint32_t sum = 0;
    for (size_t i = at; i < end; ++i) {
      const uint8_t v = filtered[i], negated = static_cast<uint8_t>(-v);
      sum += v < negated ? v : negated;
    }
    total += sum;
  }
  return total;
}

}  // namespace

RowFilter::RowFilter(FilterChoice choice, size_t stride, int bpp)
    : choice_(choice), stride_(stride), bpp_(static_cast<size_t>(bpp)), best_(stride + 1), trial_(stride + 1) {}

void RowFilter::apply(int type, const uint8_t* row, const uint8_t* previous, uint8_t* out) const {
  out[0] = static_cast<uint8_t>(type);
  uint8_t* to = out + 1;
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
    case FilterChoice::None: apply(0, row, previous, best_.data()); break;
    case FilterChoice::Sub: apply(1, row, previous, best_.data()); break;
    case FilterChoice::Adaptive: {
      apply(0, row, previous, best_.data());
      uint64_t bestCost = cost(best_.data() + 1, stride_);
      for (int type = 1; type <= 4; ++type) {
        apply(type, row, previous, trial_.data());
        const uint64_t trialCost = cost(trial_.data() + 1, stride_);
        if (trialCost < bestCost) {
          bestCost = trialCost;
          best_.swap(trial_);
        }
      }
      break;
    }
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
