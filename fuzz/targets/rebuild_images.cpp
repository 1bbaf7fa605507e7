// The rebuilders' readers of untrusted originals: the input is taken as a
// file of each image format in turn and rebuilt with no edit, and with a
// small edit of frames 0 and 1 (a new size, colours from the input, nearest
// on). Refusals are expected; anything else that escapes, or any read or
// write outside a buffer, is a finding. The plugins' check is not run here:
// the plugins have fuzz targets of their own.
#include <cstring>

#include "draft.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plughost::rebuild;
  const std::span<const uint8_t> original(data, size);
  RgbaImage edit{3, 2, Bytes(24, 0)};
  for (size_t k = 0; k < edit.pixels.size() && k < size; ++k) edit.pixels[k] = data[size - 1 - k];
  MapOptions options;
  options.nearest = true;
  options.keyColour = 0x000000;
  for (const auto rebuildFormat : {rebuildSprite, rebuildPackedSheet, rebuildDmm, rebuildBitmap})
    for (const FrameEdits& edits : {FrameEdits{}, FrameEdits{{0, edit}}, FrameEdits{{0, edit}, {1, edit}}}) {
      try {
        const Draft draft = rebuildFormat(original, edits, options);
        if (edits.empty() && draft.bytes != Bytes(original.begin(), original.end())) __builtin_trap();
      } catch (const Refused&) {
      }
    }
  return 0;
}
