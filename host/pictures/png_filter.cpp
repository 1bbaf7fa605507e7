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
// neighbour (taken as 0). Each answers the sum of |signed byte| of what it
// wrote when kCost asks (the adaptive choice), summed in 32 bits: a row of a
// view is below 2^33 bytes of at most 128, and pieces of 2^24 bytes are summed
// apart (see byPieces).
template <bool kCost, class Filter>
uint64_t byPieces(size_t stride, Filter&& filter) {
  constexpr size_t kPiece = size_t{1} << 24;
  uint64_t total = 0;
  for (size_t at = 0; at < stride; at += kPiece) total += filter(at, std::min(stride, at + kPiece));
  return kCost ? total : 0;
}

template <bool kCost>
uint64_t noneRow(const uint8_t* __restrict row, uint8_t* __restrict to, size_t stride) {
  std::memcpy(to, row, stride);
  if constexpr (!kCost) return 0;
  return byPieces<kCost>(stride, [&](size_t from, size_t end) {
    uint32_t sum = 0;
    for (size_t i = from; i < end; ++i) sum += magnitude(to[i]);
    return sum;
  });
}
template <bool kCost>
uint64_t subRow(const uint8_t* __restrict row, uint8_t* __restrict to, size_t first, size_t stride) {
  uint64_t head = 0;
  for (size_t i = 0; i < first; ++i) head += magnitude(to[i] = row[i]);
  return head + byPieces<kCost>(stride - first, [&](size_t from, size_t end) {
           uint32_t sum = 0;
           for (size_t i = from + first; i < end + first; ++i) {
             to[i] = static_cast<uint8_t>(row[i] - row[i - first]);
             if constexpr (kCost) sum += magnitude(to[i]);
           }
           return sum;
         });
}
template <bool kCost>
uint64_t upRow(const uint8_t* __restrict row, const uint8_t* __restrict previous, uint8_t* __restrict to,
               size_t stride) {
  return byPieces<kCost>(stride, [&](size_t from, size_t end) {
    uint32_t sum = 0;
    for (size_t i = from; i < end; ++i) {
      to[i] = static_cast<uint8_t>(row[i] - previous[i]);
      if constexpr (kCost) sum += magnitude(to[i]);
    }
    return sum;
  });
}
template <bool kCost>
uint64_t averageRow(const uint8_t* __restrict row, const uint8_t* __restrict previous, uint8_t* __restrict to,
                    size_t first, size_t stride) {
  uint64_t head = 0;
  for (size_t i = 0; i < first; ++i) head += magnitude(to[i] = static_cast<uint8_t>(row[i] - previous[i] / 2));
  return head + byPieces<kCost>(stride - first, [&](size_t from, size_t end) {
           uint32_t sum = 0;
           for (size_t i = from + first; i < end + first; ++i) {
             to[i] = static_cast<uint8_t>(row[i] - (row[i - first] + previous[i]) / 2);
             if constexpr (kCost) sum += magnitude(to[i]);
           }
           return sum;
         });
}
// Paeth's predictor in the form without branches: the same choice as
// paeth() (left, then up, then up-left on ties).
template <bool kCost>
uint64_t paethRow(const uint8_t* __restrict row, const uint8_t* __restrict previous, uint8_t* __restrict to,
                  size_t first, size_t stride) {
  uint64_t head = 0;
  for (size_t i = 0; i < first; ++i) head += magnitude(to[i] = static_cast<uint8_t>(row[i] - previous[i]));
  return head + byPieces<kCost>(stride - first, [&](size_t from, size_t end) {
           uint32_t sum = 0;
           for (size_t i = from + first; i < end + first; ++i) {
             const int left = row[i - first], up = previous[i], upLeft = previous[i - first];
             const int toLeft = std::abs(up - upLeft), toUp = std::abs(left - upLeft),
                       toUpLeft = std::abs(left + up - 2 * upLeft);
             const int predicted = ((toLeft <= toUp) & (toLeft <= toUpLeft)) ? left : toUp <= toUpLeft ? up : upLeft;
             to[i] = static_cast<uint8_t>(row[i] - predicted);
             if constexpr (kCost) sum += magnitude(to[i]);
           }
           return sum;
         });
}

}  // namespace

RowFilter::RowFilter(FilterChoice choice, size_t stride, int bpp)
    : choice_(choice), stride_(stride), bpp_(static_cast<size_t>(bpp)), best_(stride + 1), trial_(stride + 1) {}

template <bool kCost>
uint64_t RowFilter::apply(int type, const uint8_t* row, const uint8_t* previous, uint8_t* out) const {
  out[0] = static_cast<uint8_t>(type);
  uint8_t* to = out + 1;
  const size_t first = std::min(bpp_, stride_);
  switch (type) {
    case 0: return noneRow<kCost>(row, to, stride_);
    case 1: return subRow<kCost>(row, to, first, stride_);
    case 2: return upRow<kCost>(row, previous, to, stride_);
    case 3: return averageRow<kCost>(row, previous, to, first, stride_);
    default: return paethRow<kCost>(row, previous, to, first, stride_);
  }
}

const std::vector<uint8_t>& RowFilter::filter(const uint8_t* row, const uint8_t* previous) {
  switch (choice_) {
    case FilterChoice::None: apply<false>(0, row, previous, best_.data()); break;
    case FilterChoice::Sub: apply<false>(1, row, previous, best_.data()); break;
    case FilterChoice::Adaptive: {
      uint64_t bestCost = apply<true>(0, row, previous, best_.data());
      for (int type = 1; type <= 4; ++type) {
        const uint64_t trialCost = apply<true>(type, row, previous, trial_.data());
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
