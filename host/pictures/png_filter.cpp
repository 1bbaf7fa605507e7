#include "png_filter.h"

#include <cstdlib>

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

uint64_t cost(const std::vector<uint8_t>& filtered) {
  uint64_t sum = 0;
  for (size_t i = 1; i < filtered.size(); ++i) {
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

RowFilter::RowFilter(FilterChoice choice, size_t stride, int bpp)
    : choice_(choice), stride_(stride), bpp_(static_cast<size_t>(bpp)), best_(stride + 1), trial_(stride + 1) {}

void RowFilter::apply(int type, const uint8_t* row, const uint8_t* previous, uint8_t* out) const {
  out[0] = static_cast<uint8_t>(type);
  uint8_t* to = out + 1;
  for (size_t i = 0; i < stride_; ++i) {
    const int left = i >= bpp_ ? row[i - bpp_] : 0;
    const int up = previous[i];
    const int upLeft = i >= bpp_ ? previous[i - bpp_] : 0;
    int predicted = 0;
    switch (type) {
      case 1: predicted = left; break;
      case 2: predicted = up; break;
      case 3: predicted = (left + up) / 2; break;
      case 4: predicted = paeth(left, up, upLeft); break;
      default: break;
    }
    to[i] = static_cast<uint8_t>(row[i] - predicted);
  }
}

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

}  // namespace plughost::pictures
