// PNG row filters: the choice per row and the filtered bytes, and their
// reversal when reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plughost::pictures {

enum class FilterChoice {
  None,      // every row unfiltered (paletted images, level 0)
  Sub,       // every row Sub: cheap, good on photographs and gradients
  Adaptive,  // per row the filter whose output has the least sum of |signed
             // bytes|
};

// Filters one row: row and previous (all zero for the first row) hold stride
// bytes of bpp-byte pixels; out receives the filter type byte and stride bytes.
class RowFilter {
 public:
  RowFilter(FilterChoice choice, size_t stride, int bpp);
  const std::vector<uint8_t>& filter(const uint8_t* row, const uint8_t* previous);

 private:
  // Writes the row filtered by type (its type byte first) to best_.
  void apply(int type, const uint8_t* row, const uint8_t* previous);
  FilterChoice choice_;
  size_t stride_;
  size_t bpp_;
  std::vector<uint8_t> best_;
};

// Reverses filter type on one row in place: row and previous (all zero for
// the first row of a pass) hold stride bytes of bpp-byte pixels (bpp 1 for
// pixels under a byte). False for a type other than 0 to 4.
bool unfilterRow(uint8_t type, uint8_t* row, const uint8_t* previous, size_t stride, size_t bpp);

}  // namespace plughost::pictures
