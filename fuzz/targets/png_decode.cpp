// The host's PNG decoder on any bytes, as import reads edited frames. Beyond
// crashes, what it gives for a file it takes must hold together: a pixel for
// every position, every index inside a palette of 1 to 256 entries.
#include <cstdint>
#include <cstdlib>

#include "png_decode.h"

using namespace plughost::pictures;

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PngImage image;
  // 2^22 pixels keep every execution within a few tens of megabytes.
  const PngError error = decodePng(data, size, image, {uint64_t{1} << 22});
  if (error != PngError::Ok) {
    if (pngErrorMessage(error)[0] == '\0') std::abort();
    return 0;
  }
  const size_t pixels = size_t{image.width} * image.height;
  if (pixels == 0 || image.pixels.size() != pixels * (image.paletted() ? 1 : 4)) std::abort();
  if (image.paletted()) {
    if (image.palette.empty() || image.palette.size() > 256) std::abort();
    for (const uint8_t index : image.pixels)
      if (index >= image.palette.size()) std::abort();
  }
  if (image.rgba().size() != pixels * 4) std::abort();
  return 0;
}
