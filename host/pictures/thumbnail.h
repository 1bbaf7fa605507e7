// Thumbnails: pictures shrunk so that their longer side fits a bound, each
// pixel the area average of the source pixels it covers. Colours are
// weighted by alpha, so transparent pixels give no colour to their
// neighbours. Pictures that fit already are left as they are (a viewer
// enlarges them by whole numbers).
#pragma once

#include <cstdint>
#include <string>

#include "picture.h"
#include "pixel_view.h"

namespace plughost::pictures {

constexpr uint32_t kThumbnailSide = 256;

struct Size {
  uint32_t width = 0;
  uint32_t height = 0;
};

// True when both sides are at most maxSide: no thumbnail needs making.
constexpr bool fitsThumbnail(uint32_t width, uint32_t height, uint32_t maxSide = kThumbnailSide) {
  return width <= maxSide && height <= maxSide;
}

// The thumbnail's size: unchanged when it fits, else the longer side maxSide
// and the other in proportion, rounded, at least 1.
Size thumbnailSize(uint32_t width, uint32_t height, uint32_t maxSide = kThumbnailSide);

// The view shrunk to size (no side larger than the view's, none 0): Rgba
// when the view or the transparency brings alpha (Rgba, Indexed with entry 0
// transparent, Rgb with a key colour), else Rgb. At the view's own size the
// pixels are kept as they are, in the view's type. False with a reason for
// an unreadable view, a size it cannot take, or no memory.
bool shrinkTo(const PixelView& view, Size size, const Transparency& transparency, Picture& out, std::string& error);

// shrinkTo(view, thumbnailSize(view's size, maxSide), ...).
bool makeThumbnail(const PixelView& view, const Transparency& transparency, Picture& out, std::string& error,
                   uint32_t maxSide = kThumbnailSide);

}  // namespace plughost::pictures
