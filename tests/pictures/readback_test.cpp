// Every kind of file the pictures library writes, read back by independent
// readers: libpng, ImageMagick's convert, pngcheck and apngdis. A check
// whose tool is missing is skipped with the reason.
#include <gtest/gtest.h>
#include <png.h>

#include <unistd.h>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "apng_encode.h"
#include "atlas_json.h"
#include "fixtures.h"
#include "palette_export.h"
#include "png_encode.h"
#include "sprite_sheet.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace plughost::pictures;

namespace {

// Another program named convert may come first on PATH.
const char* const kConvert = "/usr/bin/convert";
const char* const kPngcheck = "/usr/bin/pngcheck";
const char* const kApngdis = "/usr/bin/apngdis";

bool haveTool(const char* path) { return access(path, X_OK) == 0; }

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs a command line: its standard output, or nothing when it fails.
std::optional<Bytes> run(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  Bytes out;
  uint8_t buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.insert(out.end(), buffer, buffer + got);
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
}

// A PNG as libpng reads it without transformation, plus its RGBA.
struct Png {
  uint32_t width = 0, height = 0;
  int colourType = -1;
  Bytes pixels;  // as stored: indices for a paletted file
  std::vector<std::array<uint8_t, 3>> palette;
  Bytes alphas;  // tRNS of a paletted file
  bool hasTrns = false;
  Bytes rgba;  // libpng's own expansion to RGBA
};

bool decodeRaw(std::FILE* file, Png& png) {
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_read_struct(&p, &info, nullptr);
    return false;
  }
  png_init_io(p, file);
  png_read_info(p, info);
  png.width = png_get_image_width(p, info);
  png.height = png_get_image_height(p, info);
  png.colourType = png_get_color_type(p, info);
  png_colorp plte = nullptr;
  int entries = 0;
  if (png_get_PLTE(p, info, &plte, &entries) & PNG_INFO_PLTE)
    for (int i = 0; i < entries; ++i) png.palette.push_back({plte[i].red, plte[i].green, plte[i].blue});
  png_bytep alphas = nullptr;
  int alphaCount = 0;
  if (png_get_tRNS(p, info, &alphas, &alphaCount, nullptr) & PNG_INFO_tRNS) {
    png.hasTrns = true;
    if (png.colourType == PNG_COLOR_TYPE_PALETTE) png.alphas.assign(alphas, alphas + alphaCount);
  }
  const size_t stride = png_get_rowbytes(p, info);
  png.pixels.assign(stride * png.height, 0);
  for (uint32_t y = 0; y < png.height; ++y) png_read_row(p, png.pixels.data() + y * stride, nullptr);
  png_read_end(p, nullptr);
  png_destroy_read_struct(&p, &info, nullptr);
  return true;
}

std::optional<Png> readPng(const fs::path& path) {
  Png png;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  const bool ok = decodeRaw(file, png);
  std::fclose(file);
  if (!ok) return std::nullopt;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  png.rgba.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, png.rgba.data(), 0, nullptr)) return std::nullopt;
  return png;
}

// ImageMagick's RGBA of a file.
std::optional<Bytes> magickRgba(const fs::path& path) {
  return run(std::string(kConvert) + " " + quoted(path) + " -depth 8 rgba:-");
}

void expectPngcheckPasses(const fs::path& path) {
  if (!haveTool(kPngcheck)) return;
  const std::optional<Bytes> out = run(std::string(kPngcheck) + " -q " + quoted(path) + " 2>&1");
  EXPECT_TRUE(out.has_value()) << "pngcheck refuses " << path;
}

fs::path writeFile(const TempDir& dir, const std::string& name, const Bytes& bytes) { return dir.write(name, bytes); }

struct Case {
  const char* name;
  ColourType type;
  uint32_t width, height;
  Transparency transparency;
};

const Case kCases[] = {
    {"rgb", ColourType::Rgb, 33, 17, {}},
    {"rgba", ColourType::Rgba, 20, 9, {}},
    {"indexed opaque", ColourType::Indexed, 31, 12, {}},
    {"indexed, entry 0 transparent", ColourType::Indexed, 31, 12, {true, {}}},
    {"rgb, black keyed", ColourType::Rgb, 40, 10, {false, 0x000000}},
};

}  // namespace

TEST(PicturesReadBack, LibpngSeesThePixelsPaletteAndTransparency) {
  TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Picture source = makePicture(c.type, c.width, c.height, c.width);
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(encodePng(source.view(), {9, c.transparency}, bytes, error)) << error;
    const fs::path path = writeFile(dir, std::string(c.name) + ".png", bytes);
    const std::optional<Png> png = readPng(path);
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->width, c.width);
    EXPECT_EQ(png->height, c.height);
    EXPECT_EQ(png->rgba, expectedRgba(source.view(), c.transparency));
    if (c.type == ColourType::Indexed) {
      EXPECT_EQ(png->colourType, PNG_COLOR_TYPE_PALETTE);
      EXPECT_EQ(png->pixels, source.pixels);
      ASSERT_EQ(png->palette.size(), 256u);
      for (size_t i = 0; i < 256; ++i)
        EXPECT_EQ(png->palette[i], (std::array<uint8_t, 3>{source.palette[4 * i + 1], source.palette[4 * i + 2],
                                                           source.palette[4 * i + 3]}));
      EXPECT_EQ(png->hasTrns, c.transparency.indexZero);
      if (c.transparency.indexZero) {
        EXPECT_EQ(png->alphas, Bytes{0});
      }
    } else {
      EXPECT_FALSE(png->hasTrns);
      if (!c.transparency.keyColour) {
        EXPECT_EQ(png->pixels, source.pixels);
      }
    }
    expectPngcheckPasses(path);
  }
}

TEST(PicturesReadBack, ImageMagickSeesTheSameColours) {
  if (!haveTool(kConvert)) GTEST_SKIP() << kConvert << " is missing (Debian's imagemagick)";
  TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Picture source = makePicture(c.type, c.width, c.height, c.height);
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(encodePng(source.view(), {1, c.transparency}, bytes, error)) << error;
    const std::optional<Bytes> rgba = magickRgba(writeFile(dir, std::string(c.name) + ".png", bytes));
    ASSERT_TRUE(rgba.has_value());
    EXPECT_EQ(*rgba, expectedRgba(source.view(), c.transparency));
  }
}

TEST(PicturesReadBack, PngcheckPassesEveryKindOfFile) {
  if (!haveTool(kPngcheck)) GTEST_SKIP() << kPngcheck << " is missing (Debian's pngcheck)";
  TempDir dir;
  const Picture a = makePicture(ColourType::Indexed, 30, 20, 1);
  Picture b = makePicture(ColourType::Indexed, 12, 25, 2);
  b.palette = a.palette;
  const std::vector<PixelView> frames = {a.view(), b.view()};
  Bytes bytes;
  std::string error;
  ASSERT_TRUE(encodeAnimation(frames, {6, {true, {}}, 10, 0}, bytes, error)) << error;
  expectPngcheckPasses(writeFile(dir, "anim.png", bytes));
  ASSERT_TRUE(encodeAnimation(frames, {6, {}, 10, 16}, bytes, error)) << error;
  expectPngcheckPasses(writeFile(dir, "thumb.png", bytes));
  Sheet sheet;
  ASSERT_TRUE(buildSheet(frames, {}, sheet, error)) << error;
  ASSERT_TRUE(encodePng(sheet.image.view(), {}, bytes, error)) << error;
  expectPngcheckPasses(writeFile(dir, "sheet.png", bytes));
  ASSERT_TRUE(encodePng(paletteSwatch(a.palette.data()).view(), {}, bytes, error)) << error;
  expectPngcheckPasses(writeFile(dir, "swatch.png", bytes));
  const Picture big = makePicture(ColourType::Rgba, 300, 300, 3);
  ASSERT_TRUE(encodePng(big.view(), {0, {}}, bytes, error)) << error;
  expectPngcheckPasses(writeFile(dir, "stored.png", bytes));
}
