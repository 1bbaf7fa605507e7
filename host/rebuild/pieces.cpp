/*
 * Pieces are offsets into one buffer, so new bytes are either appended and piece i pointed at
 * them, or spliced in place and the later offsets shifted to match.
 */
#include "pieces.h"

#include <algorithm>

namespace plughost::rebuild {

bool Pieces::shared(size_t i) const {
  for (size_t j = 0; j < start.size(); ++j) {
    if (j == i || length[j] == 0) continue;
    // An empty piece is shared only strictly inside another; inserting at an edge splits nothing.
    const bool overlaps = length[i] > 0 ? start[j] < start[i] + length[i] && start[i] < start[j] + length[j]
                                        : start[j] < start[i] && start[i] < start[j] + length[j];
    if (overlaps) return true;
  }
  return false;
}

void Pieces::place(size_t i, const Bytes& bytes) {
  if (shared(i)) {
    start[i] = data.size();
    length[i] = bytes.size();
    data.insert(data.end(), bytes.begin(), bytes.end());
    return;
  }
  if (start[i] > data.size()) refuse("it begins past the end of its file");
  // A piece that ran past the end of the data is replaced as far as it lay in it.
  const uint64_t end = start[i] + length[i];
  const uint64_t held = std::min<uint64_t>(end, data.size()) - start[i];
  const auto at = data.begin() + static_cast<ptrdiff_t>(start[i]);
  data.erase(at, at + static_cast<ptrdiff_t>(held));
  data.insert(data.begin() + static_cast<ptrdiff_t>(start[i]), bytes.begin(), bytes.end());
  for (size_t j = 0; j < start.size(); ++j)
    if (j != i && start[j] >= end) start[j] = start[j] - held + bytes.size();
  length[i] = bytes.size();
}

}  // namespace plughost::rebuild
