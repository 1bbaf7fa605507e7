// splitarchive: a TEX index and one data file, both from the input.
//   byte 0      which index size: 0xFC 79999, 0xFD 1000000, 0xFE 1000001
//               bytes, anything else 80000 (the bounds the index must keep)
//   bytes 1-2   n, the number of input bytes that begin the index (LE)
//   then        those n bytes; the index is padded with zeros (or cut) to
//               its size, so that short inputs still reach the index tests
//   the rest    the data file TEX0.DAT
// The index is opened as a host does, listed, and members fetched.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "fuzz_host.h"

namespace {

// Writes the index over the previous input's instead of truncating the file
// and writing it anew, so that a tmpfs keeps its pages: rewriting 80,000
// bytes from nothing was a third of each run.
std::filesystem::path writeIndex(const std::vector<uint8_t>& index) {
  static size_t previous = 0;  // the file's size; 0 before the first input
  const auto file = fuzz::scratchDir() / "TEX.DAT";
  std::fstream out(file, previous == 0 ? std::ios::binary | std::ios::out | std::ios::trunc
                                       : std::ios::binary | std::ios::in | std::ios::out);
  out.write(reinterpret_cast<const char*>(index.data()), static_cast<std::streamsize>(index.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", file.string().c_str());
    std::exit(2);
  }
  if (index.size() < previous) std::filesystem::resize_file(file, index.size());
  previous = index.size();
  return file;
}

}  // namespace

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
  const auto indexFile = writeIndex(index);
  const size_t headSize = std::min<size_t>(index.size(), 2048);
  std::unique_ptr<uint8_t[]> head(new uint8_t[headSize]);  // the head a host passes, exactly sized
  std::memcpy(head.get(), index.data(), headSize);
  if (auto handle = fuzz::open(p, 0, pluginPath(indexFile), head.get(), headSize)) {
    fuzz::driveArchive(handle);
    fuzz::close(handle);
  }
  return 0;
}
