/*
 * Takes a caller's picture in and turns it into RGBA. One function checks the description against
 * itself and fills an Image whose spans point straight at the caller's memory, so the Image must
 * not outlive that memory. The other expands such an Image to four bytes per pixel and checks no
 * sizes of its own, so it relies on the first having accepted the picture.
 */
#include "images.h"

#include <algorithm>

#include "contract_names.h"

namespace plughost::capi {

bool takeImage(const plughost_image& in, bool paletteRequired, Image& out, std::string& why) {
  if (!isColourType(static_cast<int32_t>(in.colour))) {
    why = "colour type " + std::to_string(static_cast<int32_t>(in.colour)) + " is none of 2, 3 and 6";
    return false;
  }
  out.type = static_cast<ColourType>(in.colour);
  out.width = in.width;
  out.height = in.height;
  // In 64 bits: at most 2^32 x 2^32 x 4 would wrap, so the sides are bounded first.
  if (in.width > 65536 || in.height > 65536) {
    why = std::to_string(in.width) + " x " + std::to_string(in.height) + " is larger than any format here holds";
    return false;
  }
  // A 100 x 50 Rgb picture needs 100 * 50 * 3 = 15000 bytes; one byte more or less is refused.
  // With both sides at 65536, the largest product is 2^34, well inside 64 bits.
  const uint64_t needed = uint64_t{in.width} * in.height * static_cast<uint64_t>(bytesPerPixel(out.type));
  if (in.pixel_bytes != needed) {
    why = "the pixels are " + std::to_string(in.pixel_bytes) + " bytes, not the " + std::to_string(needed) + " of " +
          std::to_string(in.width) + " x " + std::to_string(in.height) + " " +
          colourTypeName(static_cast<int32_t>(out.type));
    return false;
  }
  // A picture with a zero side needs no bytes, so null pixels are accepted for it.
  if (needed != 0 && in.pixels == nullptr) {
    why = "no pixels";
    return false;
  }
  out.pixels = {static_cast<const uint8_t*>(in.pixels), static_cast<size_t>(needed)};
  out.palette = {};
  if (out.type == ColourType::Indexed && in.palette != nullptr) out.palette = {in.palette, 768};
  if (out.type == ColourType::Indexed && paletteRequired && out.palette.empty()) {
    why = "an indexed image without its palette";
    return false;
  }
  return true;
}

rebuild::RgbaImage toRgba(const Image& image, std::span<const uint8_t> fallbackPalette, bool indexZeroTransparent) {
  rebuild::RgbaImage out{image.width, image.height, {}};
  const size_t pixels = size_t{image.width} * image.height;
  out.pixels.resize(pixels * 4);
  const bool own = !image.palette.empty();
  const std::span<const uint8_t> palette = own ? image.palette : fallbackPalette;
  for (size_t i = 0; i < pixels; ++i) {
    uint8_t* to = out.pixels.data() + 4 * i;
    switch (image.type) {
      case ColourType::Rgb:
        std::copy_n(image.pixels.data() + 3 * i, 3, to);
        to[3] = 255;
        break;
      case ColourType::Rgba: std::copy_n(image.pixels.data() + 4 * i, 4, to); break;
      case ColourType::Indexed: {
        const uint8_t index = image.pixels[i];
        // Index 5 reads palette bytes 15 to 17. With a palette of another size, the colour stays
        // at the zeros resize wrote.
        if (palette.size() == 768) std::copy_n(palette.data() + 3 * size_t{index}, 3, to);
        // Index 0 turns transparent only when the image brought no palette of its own.
        to[3] = (index == 0 && indexZeroTransparent && !own) ? 0 : 255;
        break;
      }
    }
  }
  return out;
}

}  // namespace plughost::capi
