// How the pixels of an edit become the values a format holds: the palette
// mapper of the indexed formats, the rounding of 5-6-5 and 4-4-4-4 pixels,
// and the alpha of formats that hold no partial transparency.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "draft.h"

namespace plughost::rebuild {

using Rgb8 = std::array<uint8_t, 3>;

// One pixel of an edit, with its place for the refusals.
struct Pixel {
  const uint8_t* rgba;
  int32_t frame;
  uint32_t x, y;
  const uint8_t* index = nullptr;  // the edit's own palette index (RgbaImage::indices), when it has one

  Rgb8 rgb() const { return {rgba[0], rgba[1], rgba[2]}; }
  uint8_t alpha() const { return rgba[3]; }
  bool is(uint32_t colour) const {
    return rgba[0] == (colour >> 16 & 0xFF) && rgba[1] == (colour >> 8 & 0xFF) && rgba[2] == (colour & 0xFF);
  }
};
// "frame 2, x 5, y 7"
std::string placeText(const Pixel& p);
// "#12AB34", or "#12AB34 with alpha 128" when not opaque
std::string colourText(const Pixel& p);

// The pixels of a frame's edit in order, rows top first; refused when the
// edit's pixel buffer does not hold width x height pixels.
template <class Visit>
void forEachPixel(int32_t frame, const RgbaImage& image, Visit&& visit) {
  const bool indexed = image.indices.size() == size_t{image.width} * image.height;
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x) {
      const size_t at = size_t{y} * image.width + x;
      visit(Pixel{image.pixels.data() + at * 4, frame, x, y, indexed ? image.indices.data() + at : nullptr});
    }
}
// Checks the edit's buffer against its size, and the size against a limit.
void checkEdit(int32_t frame, const RgbaImage& image, uint32_t largestSide);

// Whether a pixel counts as transparent in a format without partial alpha:
// alpha 0 does, 255 does not; between, refused unless nearest (then below
// 128 is transparent, and the pixel is counted).
bool isTransparent(const Pixel& p, const MapOptions& options, Summary& summary);

// Opaque colours to palette entries. With entry 0 written transparent, entry
// 0 is kept for transparency and opaque colours take entries from 1.
class PaletteMapper {
 public:
  PaletteMapper(std::span<const Rgb8> entries, bool zeroTransparent);
  // The pixel's own index where the palette holds its colour there (and it
  // is not entry 0 kept for transparency); else the first entry of exactly
  // this colour, or under nearest the nearest entry (the lowest of equals);
  // refused otherwise.
  uint8_t mapOpaque(const Pixel& p, const MapOptions& options, Summary& summary);
  // An indexed frame's pixel: transparent is entry 0 where entry 0 was
  // written transparent.
  uint8_t map(const Pixel& p, const MapOptions& options, Summary& summary);
  // Without nearest: a frame with opaque pixels of colours the palette lacks
  // refused at once, with how many there are and where the first few lie.
  void refuseMissing(int32_t frame, const RgbaImage& image, const MapOptions& options) const;
  bool zeroTransparent() const { return zeroTransparent_; }

 private:
  std::vector<Rgb8> entries_;
  bool zeroTransparent_;
  std::unordered_map<uint32_t, uint8_t> exact_, nearest_;
};

// The 24-bit colours the readers make of 5-6-5 and 4-4-4-4 words.
Rgb8 colourOf565(uint16_t word);
std::array<uint8_t, 4> colourOf4444(uint16_t word);
// The nearest word, counting the pixel when it does not hold the colour exactly.
uint16_t round565(const Pixel& p, Summary& summary);
uint16_t round4444(const Pixel& p, Summary& summary);

}  // namespace plughost::rebuild
