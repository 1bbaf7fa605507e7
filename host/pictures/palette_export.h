// Palettes of indexed pictures as files: GIMP palette text, a swatch picture
// and a key that is equal for equal palettes. Palettes are 256 entries of 4
// bytes as in PixelView (byte 0 unused, then red, green, blue).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "picture.h"

namespace plughost::pictures {

// The 768 red, green, blue bytes: what makes two palettes the same.
std::array<uint8_t, 768> paletteColours(const uint8_t* palette);

// 16 lower-case hex digits of a 64-bit FNV-1a hash of the 768 colour bytes:
// equal palettes have equal keys, fit for a file name. Different palettes
// share a key with odds of about 2^-64 per pair; a caller that must be sure
// compares paletteColours as well.
std::string paletteKey(const uint8_t* palette);

// "GIMP Palette", a Name: line (control characters become spaces), Columns:
// 16, then 256 lines "R G B<TAB>Index N" (each value in 3 columns).
std::string gimpPalette(const uint8_t* palette, std::string_view name);

// A 16 x 16 Indexed picture with the palette, one pixel per entry: pixel
// (i mod 16, i / 16) is index i. Written opaque, it shows every colour.
Picture paletteSwatch(const uint8_t* palette);

}  // namespace plughost::pictures
