// dibimage GetImage of 8-bit and 24-bit bitmaps. Bound: the output bytes
// copied into a fresh block (with the palette block for 8 bits). Peer:
// stb_image decoding the same file from memory (it expands 8-bit bitmaps to
// red, green, blue, so its output is three times larger there).
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#include <stb_image.h>

#include <cstring>

#include "bitmap_writer.h"
#include "harness.h"

namespace {

using namespace bench;

constexpr size_t kPaletteBytes = 1024;

// The actions of one workload share this through a shared_ptr, so the open bitmap and the
// reference bytes stay alive as long as one of them can still run.
struct Fixture {
  std::shared_ptr<Handle> bitmap;
  Bytes expected;  // the pixel block
  Bytes palette;   // the palette block (8 bits)
  std::unique_ptr<WarmBuffer> warm, warmPalette;
};

// A picture with some structure (gradients and noise), top row first.
Bytes picture(int side, int bytesPerPixel) {
  const size_t n = static_cast<size_t>(side) * side * bytesPerPixel;
  Bytes out = noise(n, 3);
  // The noise gives 0 to 31 and the ramp 0 to 210, so the sum is at most 241 and never wraps.
  // Three neighbouring bytes share a ramp step: bytes 699 to 701 all get 233 % 211 = 22 plus their
  // own noise.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((out[i] & 0x1F) + (i / 3 % 211));
  return out;
}

// Builds the bitmap, opens it through the plugin and prepares the reference output before any
// action runs, so none of that cost falls into a timed call. bits must be 8 or 24, the depths the
// branches below tell apart.
Workload bitmapWorkload(int side, int bits) {
  auto fx = std::make_shared<Fixture>();
  const int bytesPerPixel = bits / 8;
  plughost::writers::Bitmap b;
  b.width = side;
  b.height = side;
  b.bitsPerPixel = static_cast<uint16_t>(bits);
  b.pixels = picture(side, bytesPerPixel);
  if (bits == 8) {
    for (int i = 0; i < 256; ++i)
      b.colours.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)});
    fx->palette.assign(kPaletteBytes, 0);
    // The host's palette entry is 255 followed by the three colour bytes in stored order. Entry 40
    // has the colours 40, 215 and 24 (280 cut to a byte), so bytes 160 to 163 are 255, 40, 215,
    // 24.
    for (size_t i = 0; i < 256; ++i) {
      fx->palette[4 * i] = 255;
      for (size_t c = 0; c < 3; ++c) fx->palette[4 * i + 1 + c] = b.colours[i][c];
    }
  }
  // The plugin has to give back just what the writer was given, so the input pixels serve as the
  // expected output, top row first.
  fx->expected = b.pixels;
  fx->bitmap = openMemory(plugin("dibimage"), "bench.bmp", plughost::writers::writeBitmap(b));
  const size_t n = fx->expected.size();
  fx->warm = std::make_unique<WarmBuffer>(n);
  fx->warmPalette = std::make_unique<WarmBuffer>(kPaletteBytes);

  Workload w;
  w.scale = static_cast<double>(n);
  w.bytes = n;
  w.plugin = [fx] {
    ImageHeader header{};
    ImageBuffers buffers{};
    const ResultCode code = fx->bitmap->plugin->getImage(fx->bitmap->handle, &header, &buffers, 0);
    // Both blocks get their owner before the code is checked, because expect throws and would
    // otherwise leave them allocated.
    Block pixels(buffers.pixels), palette(buffers.palette);
    expect(code == ResultCode::Ok, "dibimage GetImage failed");
  };
  w.verify = [fx, side, bits] {
    ImageHeader header{};
    ImageBuffers buffers{};
    const ResultCode code = fx->bitmap->plugin->getImage(fx->bitmap->handle, &header, &buffers, 0);
    Block pixels(buffers.pixels), palette(buffers.palette);
    expect(code == ResultCode::Ok, "dibimage GetImage failed");
    expect(header.width == side && header.height == side, "dibimage size differs");
    expect(pixels.copy() == fx->expected, "dibimage pixels differ from the picture");
    // Only the 8-bit bitmap has a reference palette; for 24 bits fx->palette is empty and the
    // comparison is skipped.
    if (bits == 8) expect(palette.copy() == fx->palette, "dibimage palette differs");
    // The peer reads the same file into the same pixels (24 bits).
    int pw = 0, ph = 0, channels = 0;
    stbi_uc* peer = stbi_load_from_memory(fx->bitmap->data.data(), static_cast<int>(fx->bitmap->data.size()), &pw, &ph,
                                          &channels, 0);
    expect(peer != nullptr && pw == side && ph == side, "stb_image cannot read the bitmap");
    // At 8 bits the peer returns three colour bytes a pixel where the plugin returns one index, so
    // the two outputs can only be compared byte by byte at 24 bits.
    if (bits == 24)
      expect(std::memcmp(peer, fx->expected.data(), fx->expected.size()) == 0, "stb_image reads other pixels");
    stbi_image_free(peer);
  };
  // The source bytes are ready in the fixture, so this pays for allocating and filling the output
  // and not for parsing the file.
  w.fresh = [fx, n, bits] {
    if (bits == 8) {
      Block palette = freshBlock(kPaletteBytes);
      std::memcpy(bytesOf(palette), fx->palette.data(), kPaletteBytes);
    }
    Block pixels = freshBlock(n);
    std::memcpy(bytesOf(pixels), fx->expected.data(), n);
  };
  // Writes the same bytes as the fresh bound but allocates nothing; the gap between the two is the
  // cost of new blocks.
  w.warm = [fx, n, bits] {
    if (bits == 8) std::memcpy(fx->warmPalette->data(), fx->palette.data(), kPaletteBytes);
    std::memcpy(fx->warm->data(), fx->expected.data(), n);
  };
  // Checks only that decoding succeeded; verify has already compared size and pixels outside the
  // timing.
  w.peer = [fx] {
    int pw = 0, ph = 0, channels = 0;
    stbi_uc* peer = stbi_load_from_memory(fx->bitmap->data.data(), static_cast<int>(fx->bitmap->data.size()), &pw, &ph,
                                          &channels, 0);
    expect(peer != nullptr, "stb_image failed");
    stbi_image_free(peer);
  };
  w.peerName = "stb_image";
  w.boundName = bits == 8 ? "memcpy of the indices and the palette into fresh blocks"
                          : "memcpy of the output bytes into a fresh block";
  w.keep = fx;
  return w;
}

}  // namespace

// side and bits are captured by value because the workload is made later, when these loops have
// ended.
void registerDibimage() {
  for (int bits : {8, 24})
    for (int side : {1024, 2048, 4096})
      add("dibimage GetImage " + std::to_string(bits) + "-bit", pixelsLabel(side, side),
          [side, bits] { return bitmapWorkload(side, bits); });
}
