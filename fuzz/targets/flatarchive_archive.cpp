// flatarchive: the input is written as a PACK archive and offered with its
// first 2048 bytes as the head; the archive is listed and members fetched.
// The same head offered from memory must be refused, never opened.
#include <algorithm>

#include "fuzz_host.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::plugin("flatarchive");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ResourceCheck resources;
  const Plugin& p = fuzz::plugin("flatarchive");
  if (auto handle = fuzz::open(p, 1, u"\\fuzz\\input.bin", data, std::min<size_t>(size, 2048))) {
    fuzz::close(handle);
    fuzz::violation("flatarchive opened an archive from memory");
  }
  if (auto handle = fuzz::openFile(p, "input.bin", data, size)) {
    fuzz::driveArchive(handle);
    fuzz::close(handle);
  }
  return 0;
}
