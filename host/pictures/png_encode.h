// PNG files in memory from the images plugins deliver: truecolour,
// truecolour with alpha and paletted, with the transparency asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"
#include "pixel_view.h"

namespace plughost::pictures {

struct PngOptions {
  int level = 6;  // zlib level, 0 (stored) to 9; values outside are clamped
  Transparency transparency;
  // A picture only looked at in passing (a gallery thumbnail): at level 1 it
  // takes the cheapest set-up (see planFor).
  bool quick = false;
};

// The PNG file of the view. Indexed views are paletted (PLTE of 256 entries,
// tRNS when entry 0 is transparent), Rgb truecolour, Rgba truecolour with
// alpha. An Rgb view with a key colour is written with alpha (see the .cpp).
// Equal input gives equal bytes. False with a reason for an empty or
// unreadable view, or when memory runs out.
bool encodePng(const PixelView& view, const PngOptions& options, std::vector<uint8_t>& out, std::string& error);

// The level clamped to 0..9.
int clampLevel(int level);

}  // namespace plughost::pictures
