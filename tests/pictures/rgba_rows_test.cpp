// RGB rows to four bytes a pixel: the shuffled path takes four pixels a step
// and leaves the last ones to a plain loop, so every width around those
// steps is compared with the plain per-pixel result, in buffers of the exact
// size (AddressSanitizer reports a byte read or written beyond them).
#include <gtest/gtest.h>

#include <vector>

#include "picture.h"

namespace plughost::pictures {
namespace {

TEST(RgbaRows, EveryWidthGivesEachPixelAndItsAlpha) {
  for (const bool keyed : {false, true}) {
    for (uint32_t width = 0; width <= 41; ++width) {
      SCOPED_TRACE((keyed ? "keyed, width " : "width ") + std::to_string(width));
      std::vector<uint8_t> rgb(size_t{width} * 3);
      for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + 1);
      if (width > 5) rgb[15] = 0x10, rgb[16] = 0x20, rgb[17] = 0x30;  // pixel 5: the key colour below
      Transparency transparency;
      if (keyed) transparency.keyColour = 0x102030;
      const PixelView view{width, 1, ColourType::Rgb, rgb.data(), nullptr};
      std::vector<uint8_t> out(size_t{width} * 4);
      rgbaRow(view, 0, transparency, out.data());
      std::vector<uint8_t> widened(size_t{width} * 4);
      widenRgbRow(rgb.data(), widened.data(), width);
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t alpha = keyed && x == 5 ? 0 : 255;
        const std::vector<uint8_t> want = {rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2], alpha};
        ASSERT_EQ(std::vector<uint8_t>(out.begin() + 4 * x, out.begin() + 4 * x + 4), want) << "pixel " << x;
        ASSERT_EQ(std::vector<uint8_t>(widened.begin() + 4 * x, widened.begin() + 4 * x + 3),
                  std::vector<uint8_t>(want.begin(), want.begin() + 3))
            << "pixel " << x;
        ASSERT_EQ(widened[4 * x + 3], 255) << "pixel " << x;
      }
    }
  }
}

}  // namespace
}  // namespace plughost::pictures
