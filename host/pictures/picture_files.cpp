/*
 * Two helpers that go from source data to finished file bytes held in memory. The palette one
 * fills a key, a text and a swatch PNG together; the thumbnail one shrinks a picture only when it
 * has to, then encodes it.
 */
#include "picture_files.h"

#include "palette_export.h"

namespace plughost::pictures {

bool makePaletteFiles(const uint8_t* palette, std::string_view name, int level, PaletteFiles& out, std::string& error) {
  out = PaletteFiles{};
  if (palette == nullptr) {
    error = "no palette";
    return false;
  }
  out.key = paletteKey(palette);
  out.gpl = gimpPalette(palette, name);
  if (!encodePng(paletteSwatch(palette).view(), {level, {}}, out.png, error)) {
    // Key and text are already filled here, so a failed swatch clears them too: the caller gets
    // all three or none.
    out = PaletteFiles{};
    return false;
  }
  return true;
}

bool makeThumbnailPng(const PixelView& view, const PngOptions& options, std::vector<uint8_t>& out, std::string& error,
                      uint32_t maxSide) {
  out.clear();
  // Readability is tested first, so a view that cannot be read is never encoded directly; it goes
  // on to makeThumbnail.
  if (viewIsReadable(view) && fitsThumbnail(view.width, view.height, maxSide))
    return encodePng(view, options, out, error);
  Picture thumbnail;
  if (!makeThumbnail(view, options.transparency, thumbnail, error, maxSide)) return false;
  // Transparency is in the thumbnail's alpha now, or there was none.
  return encodePng(thumbnail.view(), {options.level, {}, true}, out, error);
}

}  // namespace plughost::pictures
