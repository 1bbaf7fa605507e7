// tilesheet, a packed sheet from memory, fuzzed behind the zlib stream: the
// input is the unpacked sheet, which the target packs (declared length = its
// size) so that mutations reach the sheet header, the frame records, the
// palette and the spans instead of dying in the stream's checksum.
#include <memory>
#include <vector>

#include <zlib.h>

#include "fuzz_host.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::plugin("tilesheet");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (16u << 20)) return 0;
  fuzz::ResourceCheck resources;
  const Plugin& p = fuzz::plugin("tilesheet");
  uLongf packed = compressBound(static_cast<uLong>(size));
  std::vector<uint8_t> file(4 + packed);
  if (compress2(file.data() + 4, &packed, data, static_cast<uLong>(size), 1) != Z_OK) return 0;
  file.resize(4 + packed);
  for (int i = 0; i < 4; ++i) file[static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
  // An exactly sized copy, so that a read past the end of the content is caught.
  std::unique_ptr<uint8_t[]> content(new uint8_t[file.size()]);
  std::copy(file.begin(), file.end(), content.get());
  if (auto handle = fuzz::open(p, 1, u"\\fuzz\\input.dtx", content.get(), file.size())) {
    fuzz::driveImages(handle);
    fuzz::close(handle);
  }
  return 0;
}
