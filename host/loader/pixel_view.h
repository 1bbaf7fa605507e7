// One decoded image as a plugin delivered it, seen by the host: rows top
// first, unpadded; for Indexed, palette holds 256 entries of 4 bytes (byte 0
// differs between plugins, then red, green, blue).
#pragma once

#include <cstdint>

#include "contract_names.h"

namespace plughost {

struct PixelView {
  uint32_t width = 0;
  uint32_t height = 0;
  ColourType type = ColourType::Rgb;
  const uint8_t* pixels = nullptr;
  const uint8_t* palette = nullptr;
};

}  // namespace plughost
