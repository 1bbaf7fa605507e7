// The adaptive row filter against a plain reference: per row the filter of
// least sum of |signed byte| (the lowest type on ties), its bytes exactly.
#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "png_filter.h"

using namespace plughost::pictures;

namespace {

using Row = std::vector<uint8_t>;

int paethReference(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// The row filtered by type, the type byte first.
Row filteredBy(int type, const Row& row, const Row& previous, size_t bpp) {
  Row out{static_cast<uint8_t>(type)};
  for (size_t i = 0; i < row.size(); ++i) {
    const int a = i >= bpp ? row[i - bpp] : 0, b = previous[i], c = i >= bpp ? previous[i - bpp] : 0;
    const int predicted = type == 0   ? 0
                          : type == 1 ? a
                          : type == 2 ? b
                          : type == 3 ? (a + b) / 2
                                      : paethReference(a, b, c);
    out.push_back(static_cast<uint8_t>(row[i] - predicted));
  }
  return out;
}

uint64_t cost(const Row& filtered) {
  uint64_t sum = 0;
  for (size_t i = 1; i < filtered.size(); ++i) sum += filtered[i] < 128 ? filtered[i] : 256 - filtered[i];
  return sum;
}

// Rows of several kinds, each following the one before: noise, flat runs,
// ramps (Sub, Up and Average each win somewhere), a zero row (all tie), and
// small values, where the five costs lie close and any error in one flips
// some choices.
std::vector<Row> rowsOf(size_t stride, size_t bpp) {
  std::vector<Row> rows;
  uint32_t seed = 12345;
  for (int kind = 0; kind < 48; ++kind) {
    Row row(stride);
    for (size_t i = 0; i < stride; ++i) {
      seed = seed * 1103515245u + 12345u;
      const auto noise = static_cast<uint8_t>(seed >> 24);
      switch (kind % 8) {
        case 0: row[i] = noise; break;
        case 1: row[i] = static_cast<uint8_t>(i / bpp * 3 + (i % bpp) * 50); break;
        case 2: row[i] = rows.back()[i]; break;
        case 3: row[i] = static_cast<uint8_t>(rows.back()[i] + 1 + (noise & 3)); break;
        case 4: row[i] = 0; break;
        case 5: row[i] = static_cast<uint8_t>((i / bpp) % 7 < 3 ? 200 : noise & 15); break;
        case 6: row[i] = noise & 3; break;
        default: row[i] = static_cast<uint8_t>(rows.back()[i] + (noise & 3) - 1); break;
      }
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(RowFilter, AdaptivePicksTheCheapestFilterAndWritesItsBytes) {
  struct Shape {
    size_t width, bpp;
  };
  for (const Shape shape : {Shape{1, 3}, Shape{2, 1}, Shape{37, 3}, Shape{64, 4}, Shape{1000, 3}, Shape{333, 4}}) {
    const size_t stride = shape.width * shape.bpp;
    RowFilter filter(FilterChoice::Adaptive, stride, static_cast<int>(shape.bpp));
    Row previous(stride, 0);
    int typesSeen = 0;
    for (const Row& row : rowsOf(stride, shape.bpp)) {
      Row best = filteredBy(0, row, previous, shape.bpp);
      for (int type = 1; type <= 4; ++type) {
        Row trial = filteredBy(type, row, previous, shape.bpp);
        if (cost(trial) < cost(best)) best = trial;
      }
      typesSeen |= 1 << best[0];
      EXPECT_EQ(filter.filter(row.data(), previous.data()), best) << shape.width << " x " << shape.bpp;
      previous = row;
    }
    if (shape.width >= 37) {
      EXPECT_GE(std::bitset<5>(typesSeen).count(), 3u) << "the rows should exercise several filters";
    }
  }
}

}  // namespace
