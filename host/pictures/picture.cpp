/*
 * Checks views and converts their rows to red, green, blue, alpha. viewIsReadable guards the rest:
 * rgbaRow and toRgba use the pointers and sizes as given, so a view must pass it before it reaches
 * them. toRgba is rgbaRow repeated for each row into a new picture.
 */
#include "picture.h"

#include <cstddef>
#include <cstring>

namespace plughost::pictures {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<uint32_t> parseKeyColour(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // Six digits fill 24 bits, so the shifts below cannot overflow.
  if (text.size() != 6) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    const int digit = hexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return value;
}

bool viewIsReadable(const PixelView& view) {
  const int bpp = bytesPerPixel(view.type);
  if (bpp == 0) return false;
  // Comes before the pointer test, so an empty view may have null buffers, and before the
  // divisions below, which need nonzero sizes.
  if (view.width == 0 || view.height == 0) return true;
  if (view.pixels == nullptr || (view.type == ColourType::Indexed && view.palette == nullptr)) return false;
  // Formed in 64 bits; a 32-bit build must also be able to index the bytes.
  const uint64_t bytes = uint64_t{view.width} * view.height * static_cast<uint64_t>(bpp);
  // Dividing back gives bpp only if the product did not wrap. The second limit matters on 32-bit
  // builds: 30000 x 30000 Rgb is 2,700,000,000 bytes, above their limit of 2,147,483,647.
  return bytes / view.height / view.width == static_cast<uint64_t>(bpp) && bytes <= SIZE_MAX / 2;
}

bool needsAlpha(const PixelView& view, const Transparency& transparency) {
  return view.type == ColourType::Rgb && transparency.keyColour.has_value();
}

void rgbaRow(const PixelView& view, uint32_t y, const Transparency& transparency, uint8_t* out) {
  const size_t width = view.width;
  const uint8_t* from = view.pixels + size_t{y} * width * static_cast<size_t>(bytesPerPixel(view.type));
  switch (view.type) {
    // Keeps the view's own alpha; neither transparency option applies here.
    case ColourType::Rgba: std::memcpy(out, from, width * 4); break;
    case ColourType::Rgb: {
      const bool keyed = transparency.keyColour.has_value();
      const uint32_t key = transparency.keyColour.value_or(0);
      for (size_t x = 0; x < width; ++x, from += 3, out += 4) {
        out[0] = from[0];
        out[1] = from[1];
        out[2] = from[2];
        const uint32_t colour = uint32_t{from[0]} << 16 | uint32_t{from[1]} << 8 | from[2];
        // keyed is tested as well because key falls back to 0, which would otherwise make black
        // transparent when no key colour is set.
        out[3] = keyed && colour == key ? 0 : 255;
      }
      break;
    }
    case ColourType::Indexed:
      for (size_t x = 0; x < width; ++x, out += 4) {
        const uint8_t index = from[x];
        const uint8_t* entry = view.palette + 4 * size_t{index};
        out[0] = entry[1];
        out[1] = entry[2];
        out[2] = entry[3];
        // Goes by index, not colour: another entry with the same colour as entry 0 stays opaque.
        out[3] = transparency.indexZero && index == 0 ? 0 : 255;
      }
      break;
  }
}

Picture toRgba(const PixelView& view, const Transparency& transparency) {
  Picture out;
  out.width = view.width;
  out.height = view.height;
  out.type = ColourType::Rgba;
  const size_t rowBytes = size_t{view.width} * 4;
  out.pixels.resize(rowBytes * view.height);
  for (uint32_t y = 0; y < view.height; ++y) rgbaRow(view, y, transparency, out.pixels.data() + y * rowBytes);
  return out;
}

}  // namespace plughost::pictures
