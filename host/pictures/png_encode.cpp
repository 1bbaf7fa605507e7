#include "png_encode.h"

#include "png_chunks.h"

namespace plughost::pictures {

int clampLevel(int level) { return level < 0 ? 0 : level > 9 ? 9 : level; }

bool encodePng(const PixelView& view, const PngOptions& options, std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  if (!viewIsReadable(view) || view.width == 0 || view.height == 0 || view.width > 0x7fffffff ||
      view.height > 0x7fffffff) {
    error = "image cannot be written as PNG";
    return false;
  }
  return writeWholeFile(out, error, [&] {
    // A key colour could also be written as a truecolour tRNS chunk, which
    // keeps the file smaller; but that chunk is ancillary and is ignored by
    // many loaders in engines and tools, which then show the key colour
    // opaque. An alpha channel is read the same way by every decoder.
    Picture withAlpha;
    if (needsAlpha(view, options.transparency)) withAlpha = toRgba(view, options.transparency);
    const PixelView image = withAlpha.pixels.empty() ? view : withAlpha.view();
    PngChunks png(out);
    png.signature();
    png.header(image.width, image.height, image.type);
    if (image.type == ColourType::Indexed) png.palette(image.palette, options.transparency.indexZero);
    if (!png.imageData(image, {clampLevel(options.level), options.quick}, nullptr, error)) return false;
    png.end();
    return true;
  });
}

}  // namespace plughost::pictures
