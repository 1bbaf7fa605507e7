// dibimage opened from a file: the input is written as a .bmp file and offered
// with its first 2048 bytes as the head.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::plugin("dibimage");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ResourceCheck resources;
  const Plugin& p = fuzz::plugin("dibimage");
  if (auto handle = fuzz::openFile(p, "input.bmp", data, size)) {
    fuzz::driveImages(handle);
    fuzz::close(handle);
  }
  return 0;
}
