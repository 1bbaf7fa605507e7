/*
 * Carries an edit made on an old frame over to a new frame that draws the same shapes with
 * renumbered indices. The frames are first checked to be a one-to-one renaming of each other; then
 * the edit is compared with the old frame's colours, and only pixels that differ are mapped into
 * the new palette. The result holds a frame on success, a reason in missing when the edit cannot
 * be carried, and neither when the drawings differ.
 */
#include "colour_carry.h"

#include <algorithm>
#include <array>

#include "colour_map.h"
#include "frame_edits.h"

namespace plughost::versions {

namespace {

bool indexedOfSize(const FrameColours& f) {
  // 256 entries of four bytes, the colour in the last three. Widening to size_t first keeps the
  // product from wrapping at 32 bits.
  return f.palette.size() == 1024 && f.indices.size() == size_t{f.width} * f.height;
}

// The two frames draw the same shapes: their indices are one renaming of the other.
bool sameDrawing(const FrameColours& a, const FrameColours& b, bool zeroTransparent) {
  if (!indexedOfSize(a) || !indexedOfSize(b) || a.width != b.width || a.height != b.height) return false;
  std::array<int, 256> forward, backward;
  forward.fill(-1);
  backward.fill(-1);
  // Pins index 0 to itself, so a transparent pixel cannot pair with an opaque one.
  if (zeroTransparent) forward[0] = backward[0] = 0;
  for (size_t i = 0; i < a.indices.size(); ++i) {
    const uint8_t from = a.indices[i], to = b.indices[i];
    // Both directions are kept so that two indices cannot merge: with 1 already paired to 5, a
    // later 2 over 5 finds backward[5] taken and fails.
    if (forward[from] == -1 && backward[to] == -1) {
      forward[from] = to;
      backward[to] = from;
    } else if (forward[from] != to || backward[to] != from) {
      return false;
    }
  }
  return true;
}

pictures::Picture indexedPicture(const FrameColours& f) {
  pictures::Picture p{f.width, f.height, ColourType::Indexed, f.indices, {}};
  std::copy(f.palette.begin(), f.palette.end(), p.palette.begin());
  return p;
}

}  // namespace

ColourCarry carryByColour(const FrameColours& oldFrame, const FrameColours& newFrame, const rebuild::RgbaImage& edit,
                          const pictures::Transparency& transparency, int32_t frameIndex) {
  ColourCarry result;
  if (!sameDrawing(oldFrame, newFrame, transparency.indexZero)) return result;
  result.sameDrawing = true;
  if (edit.width != oldFrame.width || edit.height != oldFrame.height ||
      edit.pixels.size() != size_t{edit.width} * edit.height * 4) {
    result.missing = "the edit is of another size than the frame";
    return result;
  }
  const pictures::Picture old = pictures::toRgba(indexedPicture(oldFrame).view(), transparency);
  // Starts from the new frame's indices, so pixels the edit left alone keep them exactly, even
  // where the palette repeats a colour.
  pictures::Picture carried = indexedPicture(newFrame);
  std::vector<rebuild::Rgb8> entries(256);
  for (size_t i = 0; i < 256; ++i)
    entries[i] = {newFrame.palette[4 * i + 1], newFrame.palette[4 * i + 2], newFrame.palette[4 * i + 3]};
  rebuild::PaletteMapper mapper(entries, transparency.indexZero);
  const rebuild::MapOptions exact{.nearest = false, .indexZeroTransparent = transparency.indexZero};
  rebuild::Summary summary;
  // By colour only: the edit's own indices are those of the old palette.
  const rebuild::RgbaImage colours{edit.width, edit.height, edit.pixels, {}};
  try {
    rebuild::forEachPixel(frameIndex, colours, [&](const rebuild::Pixel& p) {
      const size_t at = size_t{p.y} * edit.width + p.x;
      if (!roundtrip::samePixel(p.rgba, old.pixels.data() + 4 * at)) carried.pixels[at] = mapper.map(p, exact, summary);
    });
  } catch (const rebuild::Refused& refused) {
    result.missing = refused.what();
    return result;
  }
  // Set only once each pixel has been mapped; a refusal part way leaves no half-carried frame in
  // the result.
  result.frame = std::move(carried);
  return result;
}

}  // namespace plughost::versions
