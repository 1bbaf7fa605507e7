// tilesheet, a .dmm image: the input is written as a .dmm file, which the
// plugin reads from its path.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::plugin("tilesheet");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ResourceCheck resources;
  const Plugin& p = fuzz::plugin("tilesheet");
  if (auto handle = fuzz::openFile(p, "input.dmm", data, size)) {
    fuzz::driveImages(handle);
    fuzz::close(handle);
  }
  return 0;
}
