// The host's PNG decoder on any bytes, as import reads edited frames. Beyond
// crashes, what it gives for a file it takes must hold together: a pixel for
// every position, every index inside a palette of 1 to 256 entries.
//
// Each input is decoded twice: as it is, and with the CRC of every whole
// chunk made right, since nearly every mutation breaks a CRC and the
// decoder would otherwise stop there, before the paths worth fuzzing.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "png_decode.h"

using namespace plughost::pictures;

namespace {

uint32_t bigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

std::vector<uint8_t> withCrcsMended(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint64_t length = bigEndian32(file.data() + at);
    if (length > file.size() - at - 12) break;
    const uint32_t crc = static_cast<uint32_t>(crc32(0, file.data() + at + 4, static_cast<uInt>(length + 4)));
    uint8_t* out = file.data() + at + 8 + length;
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    at += 12 + static_cast<size_t>(length);
  }
  return file;
}

void decodeAndCheck(const uint8_t* data, size_t size) {
  PngImage image;
  // 2^22 pixels keep every execution within a few tens of megabytes.
  const PngError error = decodePng(data, size, image, {uint64_t{1} << 22});
  if (error != PngError::Ok) {
    if (pngErrorMessage(error)[0] == '\0') std::abort();
    return;
  }
  const size_t pixels = size_t{image.width} * image.height;
  if (pixels == 0 || image.pixels.size() != pixels * (image.paletted() ? 1 : 4)) std::abort();
  if (image.paletted()) {
    if (image.palette.empty() || image.palette.size() > 256) std::abort();
    for (const uint8_t index : image.pixels)
      if (index >= image.palette.size()) std::abort();
  }
  if (image.rgba().size() != pixels * 4) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  decodeAndCheck(data, size);
  const std::vector<uint8_t> mended = withCrcsMended(data, size);
  decodeAndCheck(mended.data(), mended.size());
  return 0;
}
