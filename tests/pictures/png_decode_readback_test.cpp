// The PNG decoder against files other programs write: libpng at every colour
// type, bit depth and interlace, with and without tRNS, compared pixel for
// pixel with libpng's own decode; and ImageMagick's forms of one picture
// compared with libpng's and ImageMagick's reading of them.
#include <gtest/gtest.h>
#include <png.h>

#include <random>
#include <string>

#include "fixtures.h"
#include "png_decode.h"
#include "png_encode.h"
#include "png_readback.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace plughost::pictures;
using namespace readback;

namespace {

PngError decodeFile(const fs::path& path, PngImage& image) {
  const Bytes file = readFileBytes(path);
  return decodePng(file.data(), file.size(), image);
}

int samples(int colourType) { return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1; }

// Random stored rows of the image's form; a paletted image's indices stay
// below its palette's size, which is kept small enough to leave some unused.
LibpngImage randomImage(uint32_t width, uint32_t height, int colourType, int depth, bool interlaced, uint32_t seed) {
  std::mt19937 random(seed);
  LibpngImage image{width, height, colourType, depth, interlaced};
  const size_t stride = (size_t{width} * samples(colourType) * depth + 7) / 8;
  const int maxValue = colourType == 3 ? (1 << depth) * 3 / 4 : (1 << std::min(depth, 8)) - 1;
  for (uint32_t y = 0; y < height; ++y) {
    Bytes row(stride, 0);
    for (size_t i = 0; i < size_t{width} * samples(colourType); ++i) {
      const int value = static_cast<int>(random() % static_cast<uint32_t>(maxValue + 1));
      if (depth == 16) {
        row[2 * i] = static_cast<uint8_t>(value);
        row[2 * i + 1] = static_cast<uint8_t>(random());
      } else if (depth == 8) {
        row[i] = static_cast<uint8_t>(value);
      } else {
        row[i * depth / 8] |= static_cast<uint8_t>(value << (8 - depth - i * depth % 8));
      }
    }
    image.rows.insert(image.rows.end(), row.begin(), row.end());
  }
  if (colourType == 3)
    for (int i = 0; i <= maxValue; ++i)
      image.palette.push_back(
          {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random())});
  return image;
}

// The same image keyed (tRNS) at its first pixel's value, so that pixels
// really match the key; a paletted one gets alphas for some entries.
void addTransparency(LibpngImage& image) {
  const Bytes& r = image.rows;
  const auto sample = [&](size_t i) -> uint16_t {
    if (image.bitDepth == 16) return static_cast<uint16_t>(r[2 * i] << 8 | r[2 * i + 1]);
    if (image.bitDepth == 8) return r[i];
    return static_cast<uint16_t>(r[0] >> (8 - image.bitDepth));
  };
  if (image.colourType == 0) image.grey = sample(0);
  if (image.colourType == 2) image.rgb = std::array<uint16_t, 3>{sample(0), sample(1), sample(2)};
  if (image.colourType == 3) image.alphas = {0, 128, 255, 7};
  if (image.alphas.size() > image.palette.size()) image.alphas.resize(image.palette.size());
}

// Indices of a paletted image's stored rows, one per pixel.
Bytes indicesOf(const LibpngImage& image) {
  Bytes out;
  const size_t stride = image.rows.size() / image.height;
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x) {
      const size_t bit = size_t{x} * image.bitDepth;
      const uint8_t byte = image.rows[y * stride + bit / 8];
      out.push_back(static_cast<uint8_t>((byte >> (8 - image.bitDepth - bit % 8)) & ((1 << image.bitDepth) - 1)));
    }
  return out;
}

}  // namespace

TEST(PngDecodeReadBack, EveryColourTypeDepthAndInterlaceAsLibpngDecodesThem) {
  const std::pair<int, std::vector<int>> forms[] = {
      {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
  const std::pair<uint32_t, uint32_t> sizes[] = {{13, 11}, {1, 1}, {3, 17}};
  TempDir dir;
  int count = 0;
  for (const auto& [type, depths] : forms)
    for (const int depth : depths)
      for (const bool interlaced : {false, true})
        for (const bool keyed : {false, true}) {
          if (keyed && (type == 4 || type == 6)) continue;  // tRNS has no form for them
          for (const auto& [width, height] : sizes) {
            const std::string name = "t" + std::to_string(type) + "d" + std::to_string(depth) +
                                     (interlaced ? "i" : "") + (keyed ? "k" : "") + "_" + std::to_string(width) + "x" +
                                     std::to_string(height);
            SCOPED_TRACE(name);
            LibpngImage source = randomImage(width, height, type, depth, interlaced, static_cast<uint32_t>(++count));
            if (keyed) addTransparency(source);
            const fs::path path = dir.path() / (name + ".png");
            ASSERT_TRUE(writeWithLibpng(path, source));
            const std::optional<Bytes> expected = libpngRgba8(path);
            ASSERT_TRUE(expected.has_value());
            PngImage image;
            ASSERT_EQ(decodeFile(path, image), PngError::Ok);
            EXPECT_EQ(image.width, width);
            EXPECT_EQ(image.height, height);
            EXPECT_EQ(image.rgba(), *expected);
            EXPECT_EQ(image.paletted(), type == 3);
            if (type == 3) {
              EXPECT_EQ(image.pixels, indicesOf(source));
              EXPECT_EQ(image.palette.size(), source.palette.size());
            }
          }
        }
}

TEST(PngDecodeReadBack, ImageMagicksFormsOfOnePictureAsImageMagickReadsThem) {
  if (!haveTool(kConvert)) GTEST_SKIP() << kConvert << " is missing";
  TempDir dir;
  const Picture picture = makePicture(ColourType::Rgba, 23, 19, 5);
  Bytes bytes;
  std::string error;
  ASSERT_TRUE(encodePng(picture.view(), {6, {}}, bytes, error)) << error;
  const fs::path source = dir.write("source.png", bytes);
  const struct {
    const char* name;
    const char* options;
    bool paletted;
    bool magickRounds;  // ImageMagick's own 8-bit reading is the nearest value
  } forms[] = {
      {"png8", "-colors 200 PNG8:", true, true},
      {"png24", "PNG24:", false, true},
      {"png32", "PNG32:", false, true},
      {"png48", "PNG48:", false, true},
      {"png64", "PNG64:", false, true},
      {"grey", "-colorspace gray PNG:", false, true},
      // 16-bit grey computed from colour: samples that are not multiples of
      // 257, which ImageMagick reads back one lower than the nearest 8-bit
      // value at times (30238 as 117, not 118 = 30238 / 257 rounded).
      {"grey alpha 16", "-colorspace gray -depth 16 PNG:", false, false},
      {"interlaced png32", "-interlace PNG PNG32:", false, true},
      {"interlaced png8", "-interlace PNG -colors 50 PNG8:", true, true},
      {"two colours", "-threshold 50% -type bilevel PNG:", false, true},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    const fs::path path = dir.path() / (std::string(form.name) + ".png");
    const std::string options = form.options;
    const size_t colon = options.rfind(' ') == std::string::npos ? 0 : options.rfind(' ') + 1;
    const std::string command = std::string(kConvert) + " " + quoted(source) + " " + options.substr(0, colon) +
                                options.substr(colon) + quoted(path);
    ASSERT_TRUE(runCommand(command).has_value()) << command;
    PngImage image;
    ASSERT_EQ(decodeFile(path, image), PngError::Ok);
    const std::optional<Bytes> byLibpng = libpngRgba8(path);
    ASSERT_TRUE(byLibpng.has_value());
    EXPECT_EQ(image.rgba(), *byLibpng);
    if (form.magickRounds) {
      const std::optional<Bytes> byMagick = magickRgba(path);
      ASSERT_TRUE(byMagick.has_value());
      EXPECT_EQ(image.rgba(), *byMagick);
    }
    EXPECT_EQ(image.paletted(), form.paletted);
  }
}
