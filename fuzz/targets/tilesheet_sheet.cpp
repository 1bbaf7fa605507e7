// tilesheet, a packed sheet from memory: the input is the whole .dtx content,
// the declared length in its first four bytes as well as the zlib stream.
// The declared length is folded below 64 MiB here, so that the run measures
// the plugin and not the machine's memory: a length of L (unsigned) above the
// cap is read as L mod (cap + 1).
#include <cstring>
#include <memory>

#include "fuzz_host.h"

namespace {
constexpr uint32_t kDeclaredCap = 64u << 20;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::plugin("tilesheet");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ResourceCheck resources;
  const Plugin& p = fuzz::plugin("tilesheet");
  std::unique_ptr<uint8_t[]> sheet(new uint8_t[size]);
  if (size != 0) std::memcpy(sheet.get(), data, size);
  if (size >= 4) {
    uint32_t declared = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                        static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
    if (declared > kDeclaredCap) declared %= kDeclaredCap + 1;
    for (int i = 0; i < 4; ++i) sheet[i] = static_cast<uint8_t>(declared >> (8 * i));
  }
  if (auto handle = fuzz::open(p, 1, u"\\fuzz\\input.dtx", sheet.get(), size)) {
    fuzz::driveImages(handle);
    fuzz::close(handle);
  }
  return 0;
}
