// What the rebuilders share inside the library: the refusal they throw, the
// frames they mean the plugins to decode, and one entry per format.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

#include "contract_names.h"
#include "rebuild.h"

namespace plughost::rebuild {

// A rebuild that cannot be made; caught at the library's entry points and
// turned into the outcome's refusal.
class Refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
[[noreturn]] inline void refuse(const std::string& reason) { throw Refused(reason); }

// A frame as the plugin should deliver it: its size, colour type and pixel
// block (indices, red-green-blue or red-green-blue-alpha, rows top first).
struct ExpectedFrame {
  int32_t width = 0;
  int32_t height = 0;
  ColourType type = ColourType::Rgb;
  Bytes pixels;
};

// A rebuilt file before its check: the bytes, and the frames the edits should
// decode to.
struct Draft {
  Bytes bytes;
  Summary summary;
  std::map<int32_t, ExpectedFrame> expected;
};

Draft rebuildSprite(std::span<const uint8_t> original, const FrameEdits& edits, const MapOptions& options);
Draft rebuildPackedSheet(std::span<const uint8_t> original, const FrameEdits& edits, const MapOptions& options);
Draft rebuildDmm(std::span<const uint8_t> original, const FrameEdits& edits, const MapOptions& options);
Draft rebuildBitmap(std::span<const uint8_t> original, const FrameEdits& edits, const MapOptions& options);

// "frame 3"
inline std::string frameText(int32_t frame) { return "frame " + std::to_string(frame); }

}  // namespace plughost::rebuild
