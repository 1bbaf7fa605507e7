// An edit carried by colour onto a frame whose palette changed upstream.
//
// The frame is the same except for its palette when the old and the new
// frame are both indexed, of one size, and draw the same shapes: the pixels
// of one index in the old frame are of one index in the new one, and the
// other way round (a one-to-one renaming of the indices used: none when only
// the colours changed, a permutation when the same colours were reordered),
// with the transparent entry 0 kept at 0 where it is written transparent.
// Deciding it takes the old frame's indices, which no file of the old convert
// holds (an edit has lost them): they come from the old version itself.
//
// The colours the edit uses are those of the pixels where it differs from
// the old frame as convert wrote it (with its transparency). Each must be in
// the new palette: the pixel takes the first entry of its colour there (a
// transparent one entry 0 where that is written transparent). The pixels the
// modder left alone take the new frame's index, so the palette's change
// reaches them. The result is the new frame with the edit on it, written as
// convert writes an indexed frame, against the new palette.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "picture.h"
#include "rebuild.h"
#include "version_scan.h"

namespace plughost::versions {

struct ColourCarry {
  std::optional<pictures::Picture> frame;  // carried: indexed, with the new palette
  bool sameDrawing = false;                // the frame changed in its palette only
  std::string missing;                     // not carried, the drawing the same: the colour the new palette lacks
};

// frameIndex names the frame in the reasons.
ColourCarry carryByColour(const FrameColours& oldFrame, const FrameColours& newFrame, const rebuild::RgbaImage& edit,
                          const pictures::Transparency& transparency, int32_t frameIndex);

}  // namespace plughost::versions
