// The caller's pictures (plughost_image) taken in: checked once against
// their own sizes, then read as plain spans.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "plughost.h"
#include "rebuild.h"

namespace plughost::capi {

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  ColourType type = ColourType::Rgb;
  std::span<const uint8_t> pixels;   // width x height x bytes per pixel
  std::span<const uint8_t> palette;  // 768 bytes for indexed pixels; may be empty in an edit
};

// The image checked (a known colour type, pixel_bytes exactly what its size
// needs, a palette where one is required); false with the reason in why.
bool takeImage(const plughost_image& in, bool paletteRequired, Image& out, std::string& why);

// The image as red, green, blue, alpha. An indexed image takes its palette,
// or the fallback when it has none, with index 0 transparent when asked.
rebuild::RgbaImage toRgba(const Image& image, std::span<const uint8_t> fallbackPalette, bool indexZeroTransparent);

}  // namespace plughost::capi
