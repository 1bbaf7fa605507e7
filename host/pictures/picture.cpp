#include "picture.h"

#include <cstddef>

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
  if (view.width == 0 || view.height == 0) return true;
  if (view.pixels == nullptr || (view.type == ColourType::Indexed && view.palette == nullptr)) return false;
  // Formed in 64 bits; a 32-bit build must also be able to index the bytes.
  const uint64_t bytes = uint64_t{view.width} * view.height * static_cast<uint64_t>(bpp);
  return bytes / view.height / view.width == static_cast<uint64_t>(bpp) && bytes <= SIZE_MAX / 2;
}

bool needsAlpha(const PixelView& view, const Transparency& transparency) {
  return view.type == ColourType::Rgb && transparency.keyColour.has_value();
}

Picture toRgba(const PixelView& view, const Transparency& transparency) {
  Picture out;
  out.width = view.width;
  out.height = view.height;
  out.type = ColourType::Rgba;
  const size_t count = size_t{view.width} * view.height;
  out.pixels.resize(count * 4);
  uint8_t* to = out.pixels.data();
  const uint8_t* from = view.pixels;
  switch (view.type) {
    case ColourType::Rgba:
      for (size_t i = 0; i < count * 4; ++i) to[i] = from[i];
      break;
    case ColourType::Rgb: {
      const bool keyed = transparency.keyColour.has_value();
      const uint32_t key = transparency.keyColour.value_or(0);
      for (size_t i = 0; i < count; ++i, from += 3, to += 4) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
        const uint32_t colour = uint32_t{from[0]} << 16 | uint32_t{from[1]} << 8 | from[2];
        to[3] = keyed && colour == key ? 0 : 255;
      }
      break;
    }
    case ColourType::Indexed:
      for (size_t i = 0; i < count; ++i, to += 4) {
        const uint8_t index = from[i];
        const uint8_t* entry = view.palette + 4 * size_t{index};
        to[0] = entry[1];
        to[1] = entry[2];
        to[2] = entry[3];
        to[3] = transparency.indexZero && index == 0 ? 0 : 255;
      }
      break;
  }
  return out;
}

}  // namespace plughost::pictures
