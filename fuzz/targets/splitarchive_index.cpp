// splitarchive: a TEX index and one data file, both from the input.
//   byte 0      which index size: 0xFC 79999, 0xFD 1000000, 0xFE 1000001
//               bytes, anything else 80000 (the bounds the index must keep)
//   bytes 1-2   n, the number of input bytes that begin the index (LE)
//   then        those n bytes; the index is padded with zeros (or cut) to
//               its size, so that short inputs still reach the index tests
//   the rest    the data file TEX0.DAT
// The index is opened as a host does, listed, and members fetched.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz_host.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::plugin("splitarchive");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ResourceCheck resources;
  const Plugin& p = fuzz::plugin("splitarchive");
  const uint8_t selector = size > 0 ? data[0] : 0;
  const size_t declared = size > 2 ? (static_cast<size_t>(data[1]) | static_cast<size_t>(data[2]) << 8) : 0;
  const size_t start = std::min<size_t>(size, 3);
  const size_t lead = std::min(declared, size - start);
  size_t indexSize = 80000;
  if (selector == 0xFC) indexSize = 79999;
  if (selector == 0xFD) indexSize = 1000000;
  if (selector == 0xFE) indexSize = 1000001;
  std::vector<uint8_t> index(indexSize, 0);
  std::memcpy(index.data(), data + start, std::min(lead, indexSize));
  fuzz::writeScratch("TEX0.DAT", data + start + lead, size - start - lead);
  if (auto handle = fuzz::openFile(p, "TEX.DAT", index.data(), index.size())) {
    fuzz::driveArchive(handle);
    fuzz::close(handle);
  }
  return 0;
}
