// The sizes an edited frame may take in each format, known from the frame as
// its reader delivers it, before a pixel of the edit is read: the largest
// side the format's fields hold, and whether the frame may change size at
// all. The rebuilders hold every edit to the same rules, so that a size
// refused early is refused in the same words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "rebuild.h"

namespace plughost::rebuild {

// The largest side of a frame in each format.
inline constexpr uint32_t kSpriteSide = INT16_MAX;    // a record's int16 width and height
inline constexpr uint32_t kAtlasSide = INT16_MAX;     // a kind-0 record's int16 rectangle
inline constexpr uint32_t kDmmSide = 65536;           // the reader refuses spans that begin past 65535
inline constexpr uint32_t kWideSide = INT32_MAX / 4;  // int32 fields: bitmaps, kinds 1 and 2

struct SizeRule {
  uint32_t largestSide = UINT32_MAX;
  bool fixed = false;  // the frame keeps the size it has
};
inline constexpr SizeRule kAtlasRule{kAtlasSide, true};

// The rule for a frame of this format that its reader delivers in this
// colour type; with no format known, any size.
SizeRule sizeRuleOf(std::optional<ImageFormat> format, ColourType delivered);

// Why an edit of editWidth x editHeight is too large for a format whose
// frames have at most largestSide pixels a side; empty when it is not.
std::string sideRefusal(uint32_t largestSide, int32_t frame, uint32_t editWidth, uint32_t editHeight);

// Why an edit of editWidth x editHeight cannot take the place of frame, of
// width x height, under the rule; empty when it can.
std::string sizeRefusal(const SizeRule& rule, int32_t frame, uint32_t width, uint32_t height, uint32_t editWidth,
                        uint32_t editHeight);

}  // namespace plughost::rebuild
