// New files of the game's formats made from the caller's pictures with the
// writers of host/writers, each with the frames our plugins must decode from
// it (the pictures as the format holds them), for the check.
#pragma once

#include <vector>

#include "images.h"
#include "rebuild.h"

namespace plughost::capi {

struct Composed {
  rebuild::Bytes bytes;
  std::vector<rebuild::WrittenFrame> expected;
};

// Throws rebuild::Refused with the reason when the format cannot hold the frames.
Composed composeSprite(const std::vector<Image>& frames);
Composed composeBitmap(const std::vector<Image>& frames);
Composed composeSheet(const std::vector<Image>& frames);

}  // namespace plughost::capi
