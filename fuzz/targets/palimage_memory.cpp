// palimage opened from memory: the input is the whole .spr content, which the
// plugin borrows for the life of the handle.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::plugin("palimage");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ResourceCheck resources;
  const Plugin& p = fuzz::plugin("palimage");
  if (auto handle = fuzz::open(p, 1, u"\\fuzz\\input.spr", data, size)) {
    fuzz::driveImages(handle);
    fuzz::close(handle);
  }
  return 0;
}
