// An image the pictures library owns (a canvas, a sheet, a thumbnail), in the
// same form as the images plugins deliver, and the transparency a caller asks
// for when writing either.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pixel_view.h"

namespace plughost::pictures {

// 256 entries of 4 bytes as in PixelView: byte 0 unused, then red, green, blue.
using Palette = std::array<uint8_t, 1024>;

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  ColourType type = ColourType::Rgb;
  std::vector<uint8_t> pixels;  // rows top first, unpadded
  Palette palette{};            // Indexed only

  PixelView view() const {
    return {width, height, type, pixels.data(), type == ColourType::Indexed ? palette.data() : nullptr};
  }
};

// What becomes transparent. Each option applies to one colour type and is
// ignored for the others, so one value can serve every frame of a source.
struct Transparency {
  bool indexZero = false;             // Indexed: palette entry 0 fully transparent
  std::optional<uint32_t> keyColour;  // Rgb: pixels of this colour (0xRRGGBB) fully transparent
};

// "RRGGBB" (six hex digits, either case, an optional leading '#') as 0xRRGGBB.
std::optional<uint32_t> parseKeyColour(std::string_view text);

// Pixel and palette counts of a view that can be read safely: false for a
// type the contract does not know, a missing buffer or a size that cannot be
// held in memory. Zero-sized views are valid here (callers decide).
bool viewIsReadable(const PixelView& view);

// width pixels of red, green, blue as red, green, blue, 255 (4 x width bytes
// at to); reads and writes nothing beyond them.
void widenRgbRow(const uint8_t* from, uint8_t* to, uint32_t width);

// Row y of the view as red, green, blue, alpha (4 x width bytes at out), with
// the transparency applied.
void rgbaRow(const PixelView& view, uint32_t y, const Transparency& transparency, uint8_t* out);

// The view's pixels as red, green, blue, alpha, with the transparency applied.
Picture toRgba(const PixelView& view, const Transparency& transparency);

// True when writing the view with this transparency needs an alpha channel
// that its own colour type lacks (an Rgb view with a key colour).
bool needsAlpha(const PixelView& view, const Transparency& transparency);

}  // namespace plughost::pictures
