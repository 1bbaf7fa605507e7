// tilesheet, a packed sheet: the input is the whole .dtx content, the
// declared length in its first four bytes as well as the zlib stream. It is
// opened from memory, and inputs whose length is a multiple of 4 (a quarter
// of them) also from a file, so that both reading roads are fuzzed. The
// declared length is taken as it stands: the plugin grows its buffer with
// what the stream delivers, and the fuzz build caps one allocation.
#include <cstring>
#include <memory>

#include "fuzz_host.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::plugin("tilesheet");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ResourceCheck resources;
  const Plugin& p = fuzz::plugin("tilesheet");
  std::unique_ptr<uint8_t[]> sheet(new uint8_t[size]);  // exactly sized, so that a read past it is caught
  if (size != 0) std::memcpy(sheet.get(), data, size);
  if (PluginHandle handle = fuzz::open(p, 1, u"\\fuzz\\input.dtx", sheet.get(), size)) {
    fuzz::driveImages(p, handle);
    fuzz::close(p, handle);
  }
  if (size % 4 == 0) {
    if (PluginHandle handle = fuzz::openFile(p, "input.dtx", data, size)) {
      fuzz::driveImages(p, handle);
      fuzz::close(p, handle);
    }
  }
  return 0;
}
