/*
 * Turns edited pixels into palette indices or 16-bit words, and refuses or counts those that
 * cannot be held exactly. An indexed pixel goes through map, which settles transparency first and
 * then looks for an entry: the pixel's own index, an exact match, and under nearest the closest
 * colour. The word formats round each pixel and decode the result again to see whether anything
 * was lost. The counts go into the caller's Summary, while a mapper keeps its nearest matches
 * between calls.
 */
#include "colour_map.h"

#include <cstdio>
#include <limits>

#include "frame_size.h"
#include "sheet_format.h"
#include "sheet_writer.h"

namespace plughost::rebuild {

namespace {

uint32_t packed(const Rgb8& c) { return uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2]; }

}  // namespace

std::string placeText(const Pixel& p) {
  return frameText(p.frame) + ", x " + std::to_string(p.x) + ", y " + std::to_string(p.y);
}

std::string colourText(const Pixel& p) {
  char text[32];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", p.rgba[0], p.rgba[1], p.rgba[2]);
  return p.alpha() == 255 ? text : std::string(text) + " with alpha " + std::to_string(p.alpha());
}

void checkEdit(int32_t frame, const RgbaImage& image, uint32_t largestSide) {
  // The product is taken in 64 bits so that large sides cannot wrap. forEachPixel reads the buffer
  // without a bounds test, so this check has to come before it.
  if (image.pixels.size() / 4 != uint64_t{image.width} * image.height || image.pixels.size() % 4 != 0)
    refuse(frameText(frame) + ": the edit's pixels do not fill its " + std::to_string(image.width) + " x " +
           std::to_string(image.height));
  if (const std::string tooLarge = sideRefusal(largestSide, frame, image.width, image.height); !tooLarge.empty())
    refuse(tooLarge);
}

bool isTransparent(const Pixel& p, const MapOptions& options, Summary& summary) {
  if (p.alpha() == 0 || p.alpha() == 255) return p.alpha() == 0;
  if (!options.nearest)
    refuse(placeText(p) + ": " + colourText(p) + " is partly transparent, which the format cannot hold");
  ++summary.nearestPixels;
  // Under nearest, alpha 127 becomes transparent and 128 opaque.
  return p.alpha() < 128;
}

PaletteMapper::PaletteMapper(std::span<const Rgb8> entries, bool zeroTransparent)
    : entries_(entries.begin(), entries.end()), zeroTransparent_(zeroTransparent) {
  // try_emplace leaves an existing key alone, so a colour held twice maps to its lowest index. A
  // reserved entry 0 is left out, so its colour alone is no match.
  for (size_t i = zeroTransparent ? 1 : 0; i < entries_.size(); ++i)
    exact_.try_emplace(packed(entries_[i]), static_cast<uint8_t>(i));
}

uint8_t PaletteMapper::mapOpaque(const Pixel& p, const MapOptions& options, Summary& summary) {
  // Keeping the edit's own index preserves the choice between duplicate entries: with the same
  // colour at 3 and 7, a pixel indexed 7 stays 7, where the lookup below would give 3.
  if (p.index != nullptr && *p.index < entries_.size() && entries_[*p.index] == p.rgb() &&
      !(zeroTransparent_ && *p.index == 0))
    return *p.index;
  const uint32_t key = packed(p.rgb());
  if (const auto hit = exact_.find(key); hit != exact_.end()) return hit->second;
  const size_t first = zeroTransparent_ ? 1 : 0;
  // Even nearest has nothing to choose from when the palette is empty or holds only the reserved
  // entry.
  if (!options.nearest || first >= entries_.size())
    refuse(placeText(p) + ": " + colourText(p) + " is not in the palette");
  // Counted before the cache is consulted, so repeats of a colour add to the total too.
  ++summary.nearestPixels;
  if (const auto hit = nearest_.find(key); hit != nearest_.end()) return hit->second;
  size_t best = first;
  int64_t bestDistance = std::numeric_limits<int64_t>::max();
  for (size_t i = first; i < entries_.size(); ++i) {
    int64_t d = 0;
    for (int c = 0; c < 3; ++c) d += (int64_t{entries_[i][c]} - p.rgba[c]) * (int64_t{entries_[i][c]} - p.rgba[c]);
    // The strict comparison keeps the lowest index among equal distances.
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return nearest_[key] = static_cast<uint8_t>(best);
}

void PaletteMapper::refuseMissing(int32_t frame, const RgbaImage& image, const MapOptions& options) const {
  if (options.nearest) return;
  constexpr uint64_t kNamed = 3;
  uint64_t missing = 0;
  std::string where;
  forEachPixel(frame, image, [&](const Pixel& p) {
    // Partly transparent pixels are passed over here; map refuses them through isTransparent.
    if (p.alpha() != 255 || exact_.count(packed(p.rgb()))) return;
    if (++missing <= kNamed)
      where += (missing > 1 ? "; " : "") + ("x " + std::to_string(p.x) + ", y " + std::to_string(p.y) + ": ") +
               colourText(p);
  });
  if (missing == 0) return;
  refuse(frameText(frame) + ": " + std::to_string(missing) + (missing == 1 ? " pixel is" : " pixels are") +
         " of a colour not in the palette (" + where + (missing > kNamed ? "; ..." : "") +
         "); --nearest takes the nearest entries");
}

uint8_t PaletteMapper::map(const Pixel& p, const MapOptions& options, Summary& summary) {
  if (!isTransparent(p, options, summary)) return mapOpaque(p, options, summary);
  if (zeroTransparent_) return 0;
  if (!options.nearest) refuse(placeText(p) + ": transparent, but this frame's entry 0 was written opaque");
  ++summary.nearestPixels;
  // With no transparent entry to use, the pixel is matched by the colour stored under its alpha.
  return mapOpaque(p, options, summary);
}

Rgb8 colourOf565(uint16_t w) {
  Rgb8 rgb;
  convert565(w, rgb.data());
  return rgb;
}

std::array<uint8_t, 4> colourOf4444(uint16_t w) {
  // Each 4-bit channel lands in the high half of its byte: 0xF8A3 gives red 128, green 160, blue
  // 48, alpha 240. Since 240 is the highest value, round4444 counts every fully opaque pixel as
  // rounded.
  return {static_cast<uint8_t>(((w >> 8) & 0x0F) << 4), static_cast<uint8_t>(((w >> 4) & 0x0F) << 4),
          static_cast<uint8_t>((w & 0x0F) << 4), static_cast<uint8_t>(((w >> 12) & 0x0F) << 4)};
}

uint16_t round565(const Pixel& p, Summary& summary) {
  const uint16_t word = writers::nearest565(p.rgba[0], p.rgba[1], p.rgba[2]);
  if (colourOf565(word) != p.rgb()) ++summary.roundedPixels;
  return word;
}

uint16_t round4444(const Pixel& p, Summary& summary) {
  const uint16_t word = writers::nearest4444(p.rgba[0], p.rgba[1], p.rgba[2], p.rgba[3]);
  const auto held = colourOf4444(word);
  if (held[0] != p.rgba[0] || held[1] != p.rgba[1] || held[2] != p.rgba[2] || held[3] != p.rgba[3])
    ++summary.roundedPixels;
  return word;
}

}  // namespace plughost::rebuild
