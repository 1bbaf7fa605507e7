/*
 * Turns a 1024-byte palette into a hash key, GIMP text or a picture. The key is taken from
 * paletteColours, so the unused byte of an entry cannot change it.
 */
#include "palette_export.h"

#include <cstdio>
#include <cstring>

namespace plughost::pictures {

std::array<uint8_t, 768> paletteColours(const uint8_t* palette) {
  std::array<uint8_t, 768> colours{};
  for (size_t i = 0; i < 256; ++i) std::memcpy(colours.data() + 3 * i, palette + 4 * i + 1, 3);
  return colours;
}

std::string paletteKey(const uint8_t* palette) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (uint8_t byte : paletteColours(palette)) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  // 16 digits and the terminating null; the zero padding keeps the length fixed for small hashes.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

std::string gimpPalette(const uint8_t* palette, std::string_view name) {
  std::string text = "GIMP Palette\nName: ";
  // A line break in the name would otherwise end the Name line early. The cast keeps UTF-8 bytes
  // from 0x80 up, which a signed char would make negative and so turn into spaces.
  for (char c : name) text += static_cast<uint8_t>(c) < 0x20 || c == 0x7f ? ' ' : c;
  text += "\nColumns: 16\n#\n";
  for (int i = 0; i < 256; ++i) {
    const uint8_t* entry = palette + 4 * i;
    char line[40];
    std::snprintf(line, sizeof line, "%3u %3u %3u\tIndex %d\n", unsigned{entry[1]}, unsigned{entry[2]},
                  unsigned{entry[3]}, i);
    text += line;
  }
  return text;
}

Picture paletteSwatch(const uint8_t* palette) {
  Picture swatch;
  swatch.width = 16;
  swatch.height = 16;
  swatch.type = ColourType::Indexed;
  swatch.pixels.resize(256);
  // Index 37 lands at x = 5, y = 2.
  for (size_t i = 0; i < 256; ++i) swatch.pixels[i] = static_cast<uint8_t>(i);
  std::memcpy(swatch.palette.data(), palette, 1024);
  return swatch;
}

}  // namespace plughost::pictures
