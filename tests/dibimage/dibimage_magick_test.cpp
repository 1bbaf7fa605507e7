// dibimage against ImageMagick: ImageMagick writes 8-bit and 24-bit BMP3
// files whose rows need fill bytes, and the plugin's pixels and palette must
// give exactly the colours ImageMagick itself decodes from the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "bitmap_writer.h"
#include "png_readback.h"
#include "test_support.h"

namespace {

using readback::kConvert;
using readback::quoted;
using readback::runCommand;

// Builds random images, has ImageMagick turn each into a bitmap, and holds the plugin's output
// against ImageMagick's own decoding of the same bytes. The source pixels travel as binary PPM, a
// short text head followed by three bytes a pixel, so the bytes passed must match the width and
// height given. For the 8-bit cases a second PPM carries the permitted colours. ImageMagick has to
// be installed, and the test stops at once without it.
Bytes ppm(int width, int height, const Bytes& rgb) {
  const std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes out(head.begin(), head.end());
  out.insert(out.end(), rgb.begin(), rgb.end());
  return out;
}

struct Case {
  int width, height;
  int colours;  // 0: a 24-bit bitmap; otherwise an 8-bit one remapped to this many colours
};

std::string describe(const Case& c) {
  return std::to_string(c.width) + "x" + std::to_string(c.height) +
         (c.colours ? ", 8 bits, " + std::to_string(c.colours) + " colours" : ", 24 bits");
}

TEST(DibimageAgainstImageMagick, SameColoursAsImageMagickDecodes) {
  ASSERT_TRUE(readback::haveTool(kConvert)) << kConvert << " is missing (Debian's imagemagick)";
  std::vector<Case> cases;
  // All widths are odd, so no row ends on a multiple of 4: a 24-bit row of width 5 has 15 bytes
  // and needs 1 fill byte, an 8-bit one has 5 and needs 3.
  for (int width : {1, 3, 5, 127})
    for (int height : {1, 4})
      for (int colours : {0, 40, 256}) cases.push_back({width, height, colours});

  // The fixed seed gives the same images on every run. The cases share one generator, so a case
  // added in the middle changes the data of those after it.
  std::mt19937 random(20240611);
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c));
    TempDir dir;
    const size_t pixels = static_cast<size_t>(c.width) * c.height;
    std::vector<plughost::writers::Rgb> map;
    for (int i = 0; i < c.colours; ++i)  // distinct colours: i in the red byte keeps them apart
      map.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(random()), static_cast<uint8_t>(random())});
    Bytes source(pixels * 3);
    for (size_t p = 0; p < pixels; ++p) {
      // With a palette, pixels are drawn only from the map, so the remapping below can keep every
      // one of them exactly.
      const plughost::writers::Rgb colour =
          c.colours ? map[random() % map.size()]
                    : plughost::writers::Rgb{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                                             static_cast<uint8_t>(random())};
      std::copy(colour.begin(), colour.end(), source.begin() + 3 * p);
    }
    const auto input = dir.write("in.ppm", ppm(c.width, c.height, source));
    const auto written = dir.path() / "magick.bmp";
    std::string command = std::string(kConvert) + " " + quoted(input);
    if (c.colours) {
      Bytes mapRgb;
      for (const auto& m : map) mapRgb.insert(mapRgb.end(), m.begin(), m.end());
      const auto mapFile = dir.write("map.ppm", ppm(c.colours, 1, mapRgb));
      // Without dithering each pixel goes straight to its match in the map instead of being mixed
      // with its neighbours.
      command += " +dither -remap " + quoted(mapFile) + " -type Palette";
    } else {
      command += " -type TrueColor";
    }
    ASSERT_TRUE(runCommand(command + " -compress None BMP3:" + quoted(written)));

    Bytes bmp = readFileBytes(written);
    // File header and info header take 14 + 40 bytes; the fixed positions read and patched below
    // need them to be there.
    ASSERT_GE(bmp.size(), 54u);
    ASSERT_EQ(bmp[28], c.colours ? 8 : 24) << "ImageMagick chose another depth";
    ASSERT_EQ(bmp[30], 0) << "ImageMagick compressed the rows";
    plughost::writers::setU32(bmp, 34, 0);  // the image-size field the plugin serves
    const auto patched = dir.write("patched.bmp", bmp);
    const auto decoded = runCommand(std::string(kConvert) + " " + quoted(patched) + " -depth 8 rgb:-");
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), pixels * 3);
    EXPECT_EQ(*decoded, source);  // ImageMagick kept every colour, so the comparison means something

    // Mode 0 opens the file by its path, mode 1 hands over the same bytes from memory; both must
    // give the same picture.
    for (int32_t mode : {0, 1}) {
      SCOPED_TRACE("mode " + std::to_string(mode));
      const auto opened = mode == 0 ? openFile(plugin("dibimage"), patched)
                                    : openMemory(plugin("dibimage"), pluginPath(patched), bmp, mode);
      ASSERT_EQ(opened.code, ResultCode::Ok);
      const auto image = fetchImage(opened, 0);
      ASSERT_EQ(image.code, ResultCode::Ok);
      EXPECT_EQ(image.header.width, c.width);
      EXPECT_EQ(image.header.height, c.height);
      if (!c.colours) {
        EXPECT_EQ(image.pixels, *decoded);
        continue;
      }
      const uint16_t field = static_cast<uint16_t>(bmp[46] | bmp[47] << 8);
      // A colour count of 0 in the header means the full 256 for an 8-bit bitmap.
      EXPECT_EQ(image.header.paletteEntries, field == 0 ? 256 : field);
      ASSERT_EQ(image.pixels.size(), pixels);
      ASSERT_EQ(image.palette.size(), kPaletteBytes);
      Bytes coloursOfPixels;
      for (uint8_t index : image.pixels) {
        ASSERT_LT(index, image.header.paletteEntries);
        ASSERT_EQ(image.palette[4 * index], 255);
        // A palette entry is 4 bytes, a 255 followed by the colour, so index 2 has its colour at
        // bytes 9 to 11. Looking up each pixel this way compares colours, not the order of the
        // palette.
        coloursOfPixels.insert(coloursOfPixels.end(), &image.palette[4 * index + 1], &image.palette[4 * index + 4]);
      }
      EXPECT_EQ(coloursOfPixels, *decoded);
    }
  }
}

}  // namespace
