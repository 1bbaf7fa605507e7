// tilesheet, a packed sheet: the input is the whole .dtx content, the
// declared length in its first four bytes as well as the zlib stream. It is
// opened from memory, and inputs whose length is a multiple of 4 (a quarter
// of them) also from a file, so that both reading roads are fuzzed. The
// declared length is taken as it stands while the stream is short (it then
// cannot unpack to more than 1032 bytes a byte); for longer streams a length
// above 256 KiB is read as L mod (256 KiB + 1), so that the run does not turn
// into unpacking a MiB on every input.
#include <cstring>
#include <memory>

#include "fuzz_host.h"

namespace {
constexpr uint32_t kDeclaredCap = 256u << 10;
constexpr size_t kShortStream = 256;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::plugin("tilesheet");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ResourceCheck resources;
  const Plugin& p = fuzz::plugin("tilesheet");
  std::unique_ptr<uint8_t[]> sheet(new uint8_t[size]);  // exactly sized, so that a read past it is caught
  if (size != 0) std::memcpy(sheet.get(), data, size);
  if (size > 4 + kShortStream) {
    uint32_t declared = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                        static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
    if (declared > kDeclaredCap && declared <= 0x7FFFFFFFu) declared %= kDeclaredCap + 1;
    for (int i = 0; i < 4; ++i) sheet[i] = static_cast<uint8_t>(declared >> (8 * i));
  }
  if (auto handle = fuzz::open(p, 1, u"\\fuzz\\input.dtx", sheet.get(), size)) {
    fuzz::driveImages(handle);
    fuzz::close(handle);
  }
  if (size % 4 == 0) {
    if (auto handle = fuzz::openFile(p, "input.dtx", sheet.get(), size)) {
      fuzz::driveImages(handle);
      fuzz::close(handle);
    }
  }
  return 0;
}
