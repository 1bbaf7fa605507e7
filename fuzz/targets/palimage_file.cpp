// palimage opened from a file: the input is written as a .spr file and offered
// with its first 2048 bytes as the head, as the viewer does.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::plugin("palimage");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ResourceCheck resources;
  const Plugin& p = fuzz::plugin("palimage");
  if (auto handle = fuzz::openFile(p, "input.spr", data, size)) {
    fuzz::driveImages(handle);
    fuzz::close(handle);
  }
  return 0;
}
