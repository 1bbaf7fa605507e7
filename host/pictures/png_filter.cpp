/*
 * Filters rows of bytes for PNG and restores them. RowFilter::filter runs apply once, or for all
 * five types with cost picking the winner, while unfilterRow goes the other way. Both directions
 * share paeth and wrap modulo 256, so adding the same prediction undoes the subtraction exactly.
 * The caller supplies the row above, and it must hold unfiltered bytes in both directions.
 */
#include "png_filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

uint64_t cost(const std::vector<uint8_t>& filtered) {
  uint64_t sum = 0;
  // Starts past the filter type byte, which is no part of the prediction error.
  for (size_t i = 1; i < filtered.size(); ++i) {
    // Read as signed, 255 is -1 and costs 1, since a small step down is as good as a small step
    // up.
    const int value = static_cast<int8_t>(filtered[i]);
    sum += static_cast<uint64_t>(value < 0 ? -value : value);
  }
  return sum;
}

}  // namespace

FilterChoice filterChoiceFor(bool paletted, int level) {
  // Filters predict smooth colour; on palette indices they mostly add noise.
  if (paletted || level == 0) return FilterChoice::None;
  return level <= 3 ? FilterChoice::Sub : FilterChoice::Adaptive;
}

// Both buffers have room for the type byte and are reused for every row.
RowFilter::RowFilter(FilterChoice choice, size_t stride, int bpp)
    : choice_(choice), stride_(stride), bpp_(static_cast<size_t>(bpp)), best_(stride + 1), trial_(stride + 1) {}

// Writes to a separate buffer because the predictions need the raw left neighbours, which
// filtering in place would destroy.
void RowFilter::apply(int type, const uint8_t* row, const uint8_t* previous, uint8_t* out) const {
  out[0] = static_cast<uint8_t>(type);
  uint8_t* to = out + 1;
  const size_t b = bpp_;
  // One loop per filter type: the first pixel has no left neighbour (0).
  switch (type) {
    case 0: std::memcpy(to, row, stride_); break;
    case 1:
      std::memcpy(to, row, std::min(b, stride_));
      for (size_t i = b; i < stride_; ++i) to[i] = static_cast<uint8_t>(row[i] - row[i - b]);
      break;
    case 2:
      for (size_t i = 0; i < stride_; ++i) to[i] = static_cast<uint8_t>(row[i] - previous[i]);
      break;
    case 3:
      for (size_t i = 0; i < std::min(b, stride_); ++i) to[i] = static_cast<uint8_t>(row[i] - previous[i] / 2);
      // The sum is taken as int, so 200 and 100 average to 150 instead of wrapping first.
      for (size_t i = b; i < stride_; ++i) to[i] = static_cast<uint8_t>(row[i] - (row[i - b] + previous[i]) / 2);
      break;
    default:
      // With left and upLeft both 0, paeth yields up, so the first pixel can subtract it directly.
      for (size_t i = 0; i < std::min(b, stride_); ++i) to[i] = static_cast<uint8_t>(row[i] - previous[i]);
      for (size_t i = b; i < stride_; ++i)
        to[i] = static_cast<uint8_t>(row[i] - paeth(row[i - b], previous[i], previous[i - b]));
      break;
  }
}

// The returned reference is to an internal buffer that the next call overwrites.
const std::vector<uint8_t>& RowFilter::filter(const uint8_t* row, const uint8_t* previous) {
  switch (choice_) {
    case FilterChoice::None: apply(0, row, previous, best_.data()); break;
    case FilterChoice::Sub: apply(1, row, previous, best_.data()); break;
    case FilterChoice::Adaptive: {
      apply(0, row, previous, best_.data());
      uint64_t bestCost = cost(best_);
      for (int type = 1; type <= 4; ++type) {
        apply(type, row, previous, trial_.data());
        const uint64_t trialCost = cost(trial_);
        // Strictly less, so the lowest type number wins a tie and equal input gives equal output.
        if (trialCost < bestCost) {
          bestCost = trialCost;
          // Swapping keeps the winner without copying; the loser's buffer is overwritten by the
          // next trial.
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
