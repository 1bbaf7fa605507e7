// Seeds of the dibimage targets: 8-bit and 24-bit, bottom-up and top-down,
// short and full colour tables, rows with fill bytes.
#include "bitmap_writer.h"
#include "seeds.h"

namespace seeds {

namespace {

plughost::writers::Bitmap bitmap(int32_t w, int32_t h, uint16_t bits, bool topDown) {
  plughost::writers::Bitmap b;
  b.width = w;
  b.height = h;
  b.bitsPerPixel = bits;
  b.topDown = topDown;
  const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * (bits == 8 ? 1 : 3);
  for (size_t i = 0; i < bytes; ++i) b.pixels.push_back(static_cast<uint8_t>(i * 37 + 11));
  return b;
}

void both(const std::string& name, const plughost::writers::Bytes& bytes) {
  write("dibimage_memory", name, bytes);
  write("dibimage_file", name, bytes);
}

}  // namespace

void dibimage() {
  plughost::writers::Bitmap rgb = bitmap(5, 3, 24, false);
  both("rgb_5x3.bmp", plughost::writers::writeBitmap(rgb));
  rgb = bitmap(3, 4, 24, true);
  both("rgb_3x4_top_down.bmp", plughost::writers::writeBitmap(rgb));
  rgb = bitmap(21, 2, 24, false);  // rows long enough for the sixteen-pixels-at-a-time swap
  both("rgb_21x2.bmp", plughost::writers::writeBitmap(rgb));

  plughost::writers::Bitmap indexed = bitmap(7, 3, 8, false);
  for (int i = 0; i < 16; ++i)
    indexed.colours.push_back({static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i)});
  for (auto& b : indexed.pixels) b &= 0x0F;
  both("indexed_7x3_16_colours.bmp", plughost::writers::writeBitmap(indexed));

  indexed = bitmap(4, 2, 8, true);
  for (int i = 0; i < 256; ++i) indexed.colours.push_back({static_cast<uint8_t>(i), 0, static_cast<uint8_t>(255 - i)});
  indexed.colourCount = 0;  // 0 stands for 256
  both("indexed_4x2_top_down_256.bmp", plughost::writers::writeBitmap(indexed));
}

}  // namespace seeds
