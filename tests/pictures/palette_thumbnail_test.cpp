// Palette files, swatches, palette keys, and thumbnails.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "fixtures.h"
#include "palette_export.h"
#include "thumbnail.h"

using namespace plughost::pictures;

// Checks the palette exports and the thumbnail scaler against small pictures whose results can be
// worked out by hand. Palettes are 256 entries of four bytes, an unused byte and then red, green,
// blue, so entry i has its colours at 4 * i + 1 to 4 * i + 3. For thumbnails, thumbnailSize picks
// the target, shrinkTo averages to a given size and makeThumbnail does both. The shrinking calls
// return false on refusal and otherwise fill the output picture.
TEST(PaletteExport, GimpPaletteHasEveryEntryInOrder) {
  const Picture source = makePicture(ColourType::Indexed, 1, 1, 5);
  const std::string text = gimpPalette(source.palette.data(), "hero\nName: evil\t.spr");
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "GIMP Palette");
  std::getline(lines, line);
  // The newline and the tab each become a space; left in, the newline would let a file name add a
  // second Name line to the palette.
  EXPECT_EQ(line, "Name: hero Name: evil .spr");
  std::getline(lines, line);
  EXPECT_EQ(line, "Columns: 16");
  std::getline(lines, line);
  EXPECT_EQ(line, "#");
  for (int i = 0; i < 256; ++i) {
    ASSERT_TRUE(std::getline(lines, line));
    int r = -1, g = -1, b = -1;
    char name[16] = {};
    // The width 15 leaves room for the terminator in name; the longest label, "Index 255", needs
    // 9.
    ASSERT_EQ(std::sscanf(line.c_str(), "%3d %3d %3d\t%15[^\n]", &r, &g, &b, name), 4) << line;
    EXPECT_EQ(r, source.palette[4 * i + 1]);
    EXPECT_EQ(g, source.palette[4 * i + 2]);
    EXPECT_EQ(b, source.palette[4 * i + 3]);
    EXPECT_EQ(std::string(name), "Index " + std::to_string(i));
  }
  EXPECT_FALSE(std::getline(lines, line));
  const Picture zero{};
  // Scanning skips blanks, so the loop above cannot see the column padding; this exact match can.
  EXPECT_NE(gimpPalette(zero.palette.data(), "x").find("\n  0   0   0\tIndex 0\n"), std::string::npos);
}

TEST(PaletteExport, SwatchShowsEntryIAtPixelI) {
  const Picture source = makePicture(ColourType::Indexed, 1, 1, 6);
  const Picture swatch = paletteSwatch(source.palette.data());
  EXPECT_EQ(swatch.width, 16u);
  EXPECT_EQ(swatch.height, 16u);
  EXPECT_EQ(swatch.type, ColourType::Indexed);
  EXPECT_EQ(swatch.palette, source.palette);
  // Pixel i holds index i, row by row: entry 37 is at column 5 of row 2.
  for (size_t i = 0; i < 256; ++i) EXPECT_EQ(swatch.pixels.at(i), i);
}

TEST(PaletteExport, KeyFollowsTheColoursOnly) {
  Picture a = makePicture(ColourType::Indexed, 1, 1, 1);
  Picture b = a;
  b.palette[0] ^= 0x55;  // the unused byte
  const std::string key = paletteKey(a.palette.data());
  EXPECT_EQ(key.size(), 16u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(paletteKey(b.palette.data()), key);
  // Covers each colour byte of entry 0 and the last byte of entry 255 (4 x 255 + 3 = 1023).
  // Flipping the lowest bit is enough to require another key.
  for (size_t at : {1u, 2u, 3u, 1023u}) {
    Picture c = a;
    c.palette[at] ^= 1;
    EXPECT_NE(paletteKey(c.palette.data()), key) << at;
  }
}

TEST(Thumbnail, LongerSideFitsAndShapeIsKept) {
  struct Case {
    uint32_t width, height, thumbWidth, thumbHeight;
  };
  // The longer side becomes 256 and the other follows in proportion: 4000 x 50 gives 50 x 256 /
  // 4000 = 3.2, so 3. For 1000 x 3 the result is 0.768 and the side is 1, since no side may
  // vanish. 10 x 3 is not enlarged.
  const Case cases[] = {
      {256, 256, 256, 256}, {10, 3, 10, 3},       {512, 256, 256, 128}, {257, 1, 256, 1},      {1000, 3, 256, 1},
      {3, 1000, 1, 256},    {300, 299, 256, 255}, {4000, 50, 256, 3},   {1024, 768, 256, 192},
  };
  for (const Case& c : cases) {
    const Size size = thumbnailSize(c.width, c.height);
    EXPECT_EQ(size.width, c.thumbWidth) << c.width << "x" << c.height;
    EXPECT_EQ(size.height, c.thumbHeight) << c.width << "x" << c.height;
    EXPECT_EQ(fitsThumbnail(c.width, c.height), c.width == c.thumbWidth && c.height == c.thumbHeight);
  }
}

TEST(Thumbnail, AreaAverageWeighsColoursByAlpha) {
  struct Case {
    const char* name;
    ColourType type;
    uint32_t width, height;
    std::vector<uint8_t> pixels;
    Transparency transparency;
    Size size;
    ColourType thumbType;
    std::vector<uint8_t> expected;
  };
  // Left block: (0 + 100 + 200 + 255) / 4 = 138.75, rounded to 139. Three into two: each output
  // covers 1.5 pixels, so the first is (0 + 255 / 2) / 1.5 = 85. With alpha, colours are weighted
  // by it while alpha is a plain mean: 255 / 2 rounds to 128. When all alpha is 0 there is no
  // weight to divide by, and the colour is 0. A key colour counts as alpha 0 and turns Rgb output
  // into Rgba.
  const std::vector<Case> cases = {
      {"2x2 blocks",
       ColourType::Rgb,
       4,
       2,
       {0,   0,   0,   100, 100, 100, 9, 9, 9, 9,  9,  9,  //
        200, 200, 200, 255, 255, 255, 9, 9, 9, 10, 10, 10},
       {},
       {2, 1},
       ColourType::Rgb,
       {139, 139, 139, 9, 9, 9}},
      {"three into two",
       ColourType::Rgb,
       3,
       1,
       {0, 0, 0, 255, 255, 255, 30, 60, 90},
       {},
       {2, 1},
       ColourType::Rgb,
       {85, 85, 85, 105, 125, 145}},
      {"transparent red gives no colour",
       ColourType::Rgba,
       2,
       1,
       {255, 0, 0, 0, 0, 0, 255, 255},
       {},
       {1, 1},
       ColourType::Rgba,
       {0, 0, 255, 128}},
      {"all transparent",
       ColourType::Rgba,
       2,
       1,
       {255, 0, 0, 0, 0, 255, 0, 0},
       {},
       {1, 1},
       ColourType::Rgba,
       {0, 0, 0, 0}},
      {"key colour",
       ColourType::Rgb,
       2,
       1,
       {1, 2, 3, 200, 100, 50},
       {false, 0x010203},
       {1, 1},
       ColourType::Rgba,
       {200, 100, 50, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture out;
    std::string error;
    ASSERT_TRUE(shrinkTo({c.width, c.height, c.type, c.pixels.data(), nullptr}, c.size, c.transparency, out, error))
        << error;
    EXPECT_EQ(out.type, c.thumbType);
    EXPECT_EQ(out.width, c.size.width);
    EXPECT_EQ(out.height, c.size.height);
    EXPECT_EQ(out.pixels, c.expected);
  }
}

TEST(Thumbnail, UniformPictureStaysUniformAtAnyRatio) {
  // Every weight must add up: a uniform picture shrunk by an awkward ratio
  // gives that colour everywhere.
  Picture source;
  source.width = 1001;
  source.height = 333;
  source.type = ColourType::Indexed;
  source.pixels.assign(size_t{source.width} * source.height, 7);
  // Bytes 29 to 31 are the colours of entry 7, the index every pixel has.
  source.palette[29] = 10;
  source.palette[30] = 200;
  source.palette[31] = 99;
  for (const bool transparent : {false, true}) {
    Picture out;
    std::string error;
    ASSERT_TRUE(makeThumbnail(source.view(), {transparent, {}}, out, error)) << error;
    EXPECT_EQ(out.width, 256u);
    EXPECT_EQ(out.height, 85u);
    const size_t bpp = transparent ? 4 : 3;
    // Indices cannot be averaged, so a shrunk Indexed picture comes out as colours; with the
    // transparency flag it gains alpha, here 255 throughout.
    EXPECT_EQ(out.type, transparent ? ColourType::Rgba : ColourType::Rgb);
    for (size_t i = 0; i < out.pixels.size(); i += bpp) {
      ASSERT_EQ(out.pixels[i], 10) << i;
      ASSERT_EQ(out.pixels[i + 1], 200) << i;
      ASSERT_EQ(out.pixels[i + 2], 99) << i;
      if (transparent) {
        ASSERT_EQ(out.pixels[i + 3], 255) << i;
      }
    }
  }
}

TEST(Thumbnail, SmallPicturesStayAsTheyAre) {
  // A height of exactly 256 still fits, so the indices and palette are kept and nothing is
  // converted to colours.
  const Picture source = makePicture(ColourType::Indexed, 40, 256, 3);
  Picture out;
  std::string error;
  ASSERT_TRUE(makeThumbnail(source.view(), {}, out, error)) << error;
  EXPECT_EQ(out.type, ColourType::Indexed);
  EXPECT_EQ(out.pixels, source.pixels);
  EXPECT_EQ(out.palette, source.palette);
  // One side too large is enough to refuse, even though the height would shrink from 256 to 10.
  EXPECT_FALSE(shrinkTo(source.view(), {41, 10}, {}, out, error));  // no enlarging
  EXPECT_FALSE(shrinkTo(source.view(), {0, 10}, {}, out, error));
}

// A picture without alpha is averaged without alpha sums, dividing by one
// total through a multiply: its thumbnail is the one the same picture with
// alpha 255 everywhere gets from the alpha-weighted division, at odd and
// even totals.
TEST(Thumbnail, OpaquePicturesAverageAsWithAlpha) {
  // A mean can fall exactly halfway between two values only over an even total, so rounding needs
  // both kinds: 301 x 203 = 61103 and 300 x 202 = 60600. In the last case 1030 x 1027 x 255 x 255
  // is about 6.9 x 10^10, more than 32 bits hold.
  const std::pair<Picture, Size> cases[] = {
      {makePicture(ColourType::Rgb, 301, 203, 4), {37, 25}},      // an odd total
      {makePicture(ColourType::Rgb, 300, 202, 5), {256, 172}},    // an even total
      {makePicture(ColourType::Rgb, 1030, 1027, 6), {255, 254}},  // alpha-weighted sums past 2^32
  };
  for (const auto& [source, size] : cases) {
    SCOPED_TRACE(source.width);
    Picture withAlpha;
    withAlpha.type = ColourType::Rgba;
    withAlpha.width = source.width;
    withAlpha.height = source.height;
    for (size_t i = 0; i < source.pixels.size(); i += 3) {
      withAlpha.pixels.insert(withAlpha.pixels.end(), source.pixels.begin() + static_cast<std::ptrdiff_t>(i),
                              source.pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
      withAlpha.pixels.push_back(255);
    }
    Picture opaque, weighted;
    std::string error;
    ASSERT_TRUE(shrinkTo(source.view(), size, {}, opaque, error)) << error;
    ASSERT_TRUE(shrinkTo(withAlpha.view(), size, {}, weighted, error)) << error;
    ASSERT_EQ(opaque.type, ColourType::Rgb);
    ASSERT_EQ(weighted.pixels.size(), opaque.pixels.size() / 3 * 4);
    // Compares the colours pixel by pixel, stepping 3 bytes in one picture and 4 in the other.
    for (size_t p = 0; p < opaque.pixels.size() / 3; ++p)
      for (size_t k = 0; k < 3; ++k) ASSERT_EQ(opaque.pixels[3 * p + k], weighted.pixels[4 * p + k]) << p;
  }
}
