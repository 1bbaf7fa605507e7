// Bytes that hold pieces at offsets (a sheet's frame pixels, an archive file's
// members), and new bytes for some of them. A piece's new bytes take the
// place of its old ones when no other piece shares them, and the bytes after
// them move, with the offsets of the pieces there; a shared piece's new bytes
// go to the end, so that the pieces sharing the old ones keep them. Bytes
// that belong to no piece (slack, fill, trailing data) stay where they are
// relative to their neighbours.
#pragma once

#include <cstdint>
#include <vector>

#include "draft.h"

namespace plughost::rebuild {

struct Pieces {
  Bytes data;
  std::vector<uint64_t> start, length;

  // Whether another piece's bytes overlap piece i's (or, for an empty piece,
  // surround the place where its bytes would go).
  bool shared(size_t i) const;
  // Piece i's new bytes. Refused when the piece begins past the end of the data.
  void place(size_t i, const Bytes& bytes);
};

}  // namespace plughost::rebuild
