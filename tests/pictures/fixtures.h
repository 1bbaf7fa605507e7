// Pictures for the tests of the pictures library, and what a reader must
// see in them.
#pragma once

#include <cstdint>
#include <vector>

#include "picture.h"

using plughost::PixelView;
using plughost::pictures::Picture;
using plughost::pictures::Transparency;

// width x height of the type, with gradients, noise and runs of index 0 /
// black, so that every filter and zlib path is taken; seed varies content
// and palette. The palette's byte 0 is set to junk, as some plugins leave it.
Picture makePicture(ColourType type, uint32_t width, uint32_t height, uint32_t seed);

// The red, green, blue, alpha a reader must decode from the picture written
// with this transparency.
std::vector<uint8_t> expectedRgba(const PixelView& view, const Transparency& transparency);

// The picture's RGBA, drawn top-left on a width x height canvas of
// transparent black (or, for an Indexed or Rgb canvas, of zero bytes).
std::vector<uint8_t> onCanvas(const PixelView& view, uint32_t width, uint32_t height, ColourType canvasType,
                              const Transparency& transparency);
