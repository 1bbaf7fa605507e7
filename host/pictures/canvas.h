// One picture that holds several frames of a source (an animation's canvas,
// a sprite sheet), and the colour type it takes:
// - Indexed when every frame is Indexed with the same 256 colours (byte 0 of
//   the entries aside): the palette is shared and indices are kept;
// - Rgb when every frame is Rgb and no key colour is asked for;
// - Rgba otherwise (mixed types, different palettes, Rgba frames, a key
//   colour), with each frame's transparency applied as it is converted.
// A blank canvas is all zero bytes: palette index 0, black, or transparent
// black, so the space beside smaller frames is the background of sprites.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "picture.h"
#include "pixel_view.h"

namespace plughost::pictures {

// The cell every frame fits in: the largest width and height of the frames
// of more than 0 pixels, and how many of them there are. False with a reason
// when a frame cannot be read (viewIsReadable) or none has pixels.
struct FrameCell {
  uint32_t width = 0, height = 0, count = 0;
};
bool frameCell(std::span<const PixelView> frames, FrameCell& cell, std::string& error);

// Frames of 0 pixels are skipped; they must all be readable (viewIsReadable).
ColourType canvasType(std::span<const PixelView> frames, const Transparency& transparency);

// A blank canvas; palette (as in PixelView) is copied for an Indexed one.
Picture blankCanvas(uint32_t width, uint32_t height, ColourType type, const uint8_t* palette);

// The frame copied onto the canvas with its top-left corner at x, y, in the
// canvas's colour type (one canvasType chose for it). Parts beyond the
// canvas are cut off.
void placeFrame(Picture& canvas, const PixelView& frame, uint32_t x, uint32_t y, const Transparency& transparency);

// The first frame of more than 0 pixels, or nullptr.
const PixelView* firstPicture(std::span<const PixelView> frames);

}  // namespace plughost::pictures
