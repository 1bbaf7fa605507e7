// Animated PNG files of the frames of one source.
//
// Every frame is drawn on a canvas of the largest frame width x height,
// top-left, in the canvas type canvas.h describes, and written as a whole
// canvas (fcTL at 0,0 of the canvas size, no disposal, source blending), so
// every viewer shows each frame exactly as it stands, whatever came before.
// Frame 0 is also the default image (IDAT), so viewers without animation
// show it. The animation loops forever; frames of 0 pixels are left out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "picture.h"
#include "pixel_view.h"

namespace plughost::pictures {

struct AnimationOptions {
  int level = 6;  // zlib level, 0 to 9
  Transparency transparency;
  uint32_t fps = 10;     // frames per second, 1 to 65535: each frame shows 1/fps s
  uint32_t maxSide = 0;  // 0: the canvas's own size; else shrunk as a thumbnail to fit this
};

// False with a reason when no frame has pixels, a frame is unreadable, fps
// is out of range, the canvas is too large, or memory runs out.
bool encodeAnimation(std::span<const PixelView> frames, const AnimationOptions& options, std::vector<uint8_t>& out,
                     std::string& error);

}  // namespace plughost::pictures
