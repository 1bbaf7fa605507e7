/*
 * Makes test pictures from a formula and works out, pixel by pixel and without the encoder, what a
 * reader should get back from them. The same arguments give the same picture, because the random
 * generator is seeded anew in each call. Expected canvases are built on the plain RGBA conversion,
 * so both follow one rule for transparency.
 */
#include "fixtures.h"

#include <random>

Picture makePicture(ColourType type, uint32_t width, uint32_t height, uint32_t seed) {
  std::mt19937 random(seed);
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.type = type;
  const size_t bpp = static_cast<size_t>(plughost::bytesPerPixel(type));
  picture.pixels.resize(size_t{width} * height * bpp);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (size_t c = 0; c < bpp; ++c) {
        uint8_t value;
        // Patches of 7 x 5 pixels take turns between the three kinds along both axes. With seed 1
        // the top-left patch is gradient, the one to its right noise, the next one zero.
        const uint32_t kind = (x / 7 + y / 5 + seed) % 3;
        if (kind == 0)
          value = 0;  // a run of index 0, black, transparent black
        else if (kind == 1)
          value = static_cast<uint8_t>(x * 3 + y * 5 + c * 40 + seed);  // gradient
        else
          value = static_cast<uint8_t>(random());  // noise
        picture.pixels[(size_t{y} * width + x) * bpp + c] = value;
      }
  for (size_t i = 0; i < 256; ++i) {
    picture.palette[4 * i] = static_cast<uint8_t>(random());  // unused byte
    // The colours depend on the entry and the seed alone, not on the picture's size: entry 1 with
    // seed 7 is 9, 17, 25. The junk byte above comes from the generator and so varies with the
    // noise drawn before.
    for (size_t c = 1; c < 4; ++c) picture.palette[4 * i + c] = static_cast<uint8_t>(i * (c + 1) + seed * c);
  }
  return picture;
}

std::vector<uint8_t> expectedRgba(const PixelView& view, const Transparency& transparency) {
  std::vector<uint8_t> out;
  const size_t count = size_t{view.width} * view.height;
  for (size_t i = 0; i < count; ++i) {
    if (view.type == ColourType::Indexed) {
      const uint8_t index = view.pixels[i];
      for (int c = 1; c < 4; ++c) out.push_back(view.palette[4 * index + c]);
      // Only alpha changes for a transparent index; the palette's colour is kept.
      out.push_back(transparency.indexZero && index == 0 ? 0 : 255);
    } else if (view.type == ColourType::Rgb) {
      const uint8_t* p = view.pixels + 3 * i;
      out.insert(out.end(), p, p + 3);
      // Packed as 0xRRGGBB to match the key: 10 20 30 becomes 0x102030.
      const uint32_t colour = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
      out.push_back(transparency.keyColour && *transparency.keyColour == colour ? 0 : 255);
    } else {
      // Rgba pixels keep their own alpha, and neither transparency setting applies.
      out.insert(out.end(), view.pixels + 4 * i, view.pixels + 4 * i + 4);
    }
  }
  return out;
}

std::vector<uint8_t> onCanvas(const PixelView& view, uint32_t width, uint32_t height, ColourType canvasType,
                              const Transparency& transparency) {
  const size_t bpp = static_cast<size_t>(plughost::bytesPerPixel(canvasType));
  std::vector<uint8_t> canvas(size_t{width} * height * bpp, 0);
  const std::vector<uint8_t> rgba = expectedRgba(view, transparency);
  const size_t frameBpp = static_cast<size_t>(plughost::bytesPerPixel(view.type));
  for (uint32_t y = 0; y < view.height; ++y)
    for (uint32_t x = 0; x < view.width; ++x)
      for (size_t c = 0; c < bpp; ++c) {
        const size_t at = size_t{y} * view.width + x;
        // The target row uses the canvas width, the source row the view's own, so the view must
        // fit the canvas. On a canvas other than Rgba the bytes are copied unconverted, which
        // requires a view of the canvas's type.
        canvas[(size_t{y} * width + x) * bpp + c] =
            canvasType == ColourType::Rgba ? rgba[at * 4 + c] : view.pixels[at * frameBpp + c];
      }
  return canvas;
}
