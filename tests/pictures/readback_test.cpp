// Every kind of file the pictures library writes, read back by independent
// readers: libpng, ImageMagick's convert, pngcheck and apngdis. A check
// whose tool is missing is skipped with the reason.
#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <string>

#include "apng_encode.h"
#include "atlas_json.h"
#include "fixtures.h"
#include "json_value.h"
#include "palette_export.h"
#include "png_encode.h"
#include "png_readback.h"
#include "sprite_sheet.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace plughost::pictures;
using namespace readback;

namespace {

// A missing tool is passed over silently here, so that the libpng checks of the calling test still
// run. The tests that are about one tool skip themselves instead.
void expectPngcheckPasses(const fs::path& path) {
  if (haveTool(kPngcheck)) {
    EXPECT_TRUE(pngcheckPasses(path)) << "pngcheck refuses " << path;
  }
}

fs::path writeFile(const TempDir& dir, const std::string& name, const Bytes& bytes) { return dir.write(name, bytes); }

struct Case {
  const char* name;
  ColourType type;
  uint32_t width, height;
  Transparency transparency;
};

// Shared by the libpng and the ImageMagick test, which write the same kinds of picture at levels 9
// and 1.
const Case kCases[] = {
    {"rgb", ColourType::Rgb, 33, 17, {}},
    {"rgba", ColourType::Rgba, 20, 9, {}},
    {"indexed opaque", ColourType::Indexed, 31, 12, {}},
    {"indexed, entry 0 transparent", ColourType::Indexed, 31, 12, {true, {}}},
    {"rgb, black keyed", ColourType::Rgb, 40, 10, {false, 0x000000}},
};

}  // namespace

// Checks a file on two levels: the RGBA colours a viewer would see, and the stored form behind
// them, meaning indexes, palette and tRNS. The second matters because an indexed picture written
// as plain RGBA would show the same colours.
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
      // libpng gives three bytes per entry. The source has four, with red, green and blue in bytes
      // 1 to 3, so entry 2 is compared with source bytes 9, 10 and 11.
      for (size_t i = 0; i < 256; ++i)
        EXPECT_EQ(png->palette[i], (std::array<uint8_t, 3>{source.palette[4 * i + 1], source.palette[4 * i + 2],
                                                           source.palette[4 * i + 3]}));
      EXPECT_EQ(png->hasTrns, c.transparency.indexZero);
      if (c.transparency.indexZero) {
        // One alpha value is enough: it makes entry 0 transparent, and the entries it does not
        // reach stay opaque.
        EXPECT_EQ(png->alphas, Bytes{0});
      }
    } else {
      // A key colour is written as an alpha channel and not as a tRNS chunk, so neither rgb nor
      // rgba files have one.
      EXPECT_FALSE(png->hasTrns);
      // With a key colour the file has four bytes per pixel where the rgb source has three, so the
      // raw pixels cannot be equal. The RGBA comparison above covers that case.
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

// Runs pngcheck over the output of each encoder path: two animations, a sheet, a palette swatch
// and a large uncompressed picture. bytes is reused throughout, so this also relies on an encoder
// replacing what the previous call left there.
TEST(PicturesReadBack, PngcheckPassesEveryKindOfFile) {
  if (!haveTool(kPngcheck)) GTEST_SKIP() << kPngcheck << " is missing (Debian's pngcheck)";
  TempDir dir;
  const Picture a = makePicture(ColourType::Indexed, 30, 20, 1);
  Picture b = makePicture(ColourType::Indexed, 12, 25, 2);
  // Gives both frames one palette, so that the animation can stay indexed and entry 0 means the
  // same colour in each.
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
  // At level 0 the image data stays 300 * (1 + 300 * 4) = 360300 bytes, large enough to be spread
  // over several IDAT chunks.
  const Picture big = makePicture(ColourType::Rgba, 300, 300, 3);
  ASSERT_TRUE(encodePng(big.view(), {0, {}}, bytes, error)) << error;
  expectPngcheckPasses(writeFile(dir, "stored.png", bytes));
}

// Writes frames of different sizes, splits the file with apngdis and compares each part with the
// frame laid on a canvas that fits them all. The expected images come from the test helpers
// onCanvas and expectedRgba, so the encoder is not measured against its own output.
TEST(PicturesReadBack, ApngdisSplitsTheAnimationIntoTheFramesOnTheCanvas) {
  if (!haveTool(kApngdis)) GTEST_SKIP() << kApngdis << " is missing (Debian's apngdis)";
  // Only the palette of this one-pixel picture is used. The indexed frames and the expected
  // canvases share it.
  const Picture palette = makePicture(ColourType::Indexed, 1, 1, 4);
  auto indexed = [&](uint32_t width, uint32_t height, uint32_t seed) {
    Picture frame = makePicture(ColourType::Indexed, width, height, seed);
    frame.palette = palette.palette;
    return frame;
  };
  struct Case {
    const char* name;
    std::vector<Picture> frames;
    Transparency transparency;
    // The colour type the frames are expected to meet in: their own when they agree, Rgba when
    // they are mixed.
    ColourType canvas;
  };
  const std::vector<Case> cases = {
      {"indexed, one palette, entry 0 transparent",
       {indexed(7, 3, 1), indexed(2, 9, 2), Picture{}, indexed(5, 5, 3)},
       {true, {}},
       ColourType::Indexed},
      {"indexed, one palette, opaque", {indexed(7, 3, 1), indexed(2, 9, 2)}, {}, ColourType::Indexed},
      {"rgb of different sizes",
       {makePicture(ColourType::Rgb, 8, 2, 1), makePicture(ColourType::Rgb, 3, 6, 2)},
       {},
       ColourType::Rgb},
      {"mixed, with a key colour",
       {makePicture(ColourType::Rgb, 8, 2, 1), makePicture(ColourType::Rgba, 3, 6, 2), indexed(4, 4, 5)},
       {true, 0x000000},
       ColourType::Rgba},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<PixelView> views;
    uint32_t width = 0, height = 0;
    for (const Picture& frame : c.frames) {
      // A view points into its frame's buffers, so c.frames has to outlive views.
      views.push_back(frame.view());
      // Width and height are maximised separately, so the canvas may be larger than each single
      // frame: 7 x 3, 2 x 9 and 5 x 5 give 7 x 9. An empty Picture has width 0 and adds nothing.
      width = std::max(width, frame.width);
      height = std::max(height, frame.height);
    }
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(encodeAnimation(views, {6, c.transparency, 12, 0}, bytes, error)) << error;
    const fs::path file = writeFile(dir, "anim.png", bytes);
    expectPngcheckPasses(file);
    // Viewers without animation show the first frame.
    const std::optional<Png> still = readPng(file);
    ASSERT_TRUE(still.has_value());
    const auto frames = apngdisFrames(file);
    std::vector<Bytes> expected;
    for (const Picture& frame : c.frames) {
      // An empty frame is expected to leave no trace in the animation, so the first case puts four
      // pictures in and gets three frames out.
      if (frame.width == 0) continue;
      const Bytes canvas = onCanvas(frame.view(), width, height, c.canvas, c.transparency);
      // An Rgba canvas received its transparency in onCanvas, so none is passed again. Indexed and
      // Rgb canvases still hold indexes or plain colours, and for them it is applied here.
      expected.push_back(expectedRgba({width, height, c.canvas, canvas.data(), palette.palette.data()},
                                      c.canvas == ColourType::Rgba ? Transparency{} : c.transparency));
    }
    // Fatal, because the loop below indexes expected by the number of frames apngdis produced.
    ASSERT_EQ(frames.size(), expected.size());
    EXPECT_EQ(still->rgba, expected.front());
    for (size_t i = 0; i < frames.size(); ++i) {
      const std::optional<Png> png = readPng(frames[i].first);
      ASSERT_TRUE(png.has_value());
      EXPECT_EQ(png->width, width);
      EXPECT_EQ(png->height, height);
      EXPECT_EQ(png->rgba, expected[i]) << "frame " << i;
      // The 12 given to encodeAnimation is a rate in frames per second, so each frame lasts 1/12
      // of a second.
      EXPECT_EQ(frames[i].second, "delay=1/12");
    }
  }
}

// Follows the atlas the way a game would: parse the text, look a frame up by name, cut its
// rectangle out of the sheet read back from disk and compare it with the source frame. That ties
// the positions in the text to the pixels in the file.
TEST(PicturesReadBack, AtlasRectanglesCutTheFramesOutOfTheSheet) {
  const std::vector<Picture> frames = {makePicture(ColourType::Rgb, 9, 4, 1),
                                       makePicture(ColourType::Rgba, 3, 7, 2),
                                       Picture{},
                                       makePicture(ColourType::Indexed, 5, 5, 3),
                                       makePicture(ColourType::Rgb, 1, 1, 4),
                                       makePicture(ColourType::Rgb, 6, 6, 5)};
  // One name per frame, including the empty one. They hold two-byte UTF-8, quotes and a backslash,
  // so a lookup by the original name works only if escaping and parsing undo each other.
  const std::vector<std::string> names = {"h\xc3\xa9ro_0.png", "h\xc3\xa9ro_1.png", "empty",
                                          "say \"hi\".png",    "x\\y.png",          "last.png"};
  // Both options are set because the frames are mixed: entry 0 applies to the indexed frame and
  // black to the rgb ones.
  const Transparency transparency{true, 0x000000};
  std::vector<PixelView> views;
  for (const Picture& frame : frames) views.push_back(frame.view());
  Sheet sheet;
  std::string error, atlas;
  ASSERT_TRUE(buildSheet(views, transparency, sheet, error)) << error;
  ASSERT_TRUE(atlasJson(sheet, names, {"plughost", "1.0", "hero.sheet.png"}, atlas, error)) << error;
  Bytes bytes;
  ASSERT_TRUE(encodePng(sheet.image.view(), {6, transparency}, bytes, error)) << error;
  TempDir dir;
  const fs::path file = writeFile(dir, "hero.sheet.png", bytes);
  expectPngcheckPasses(file);
  const std::optional<Png> png = readPng(file);
  ASSERT_TRUE(png.has_value());

  plughost::json::Value parsed;
  ASSERT_TRUE(plughost::json::parse(atlas, parsed)) << atlas;
  const plughost::json::Value& atlasFrames = parsed["frames"];
  // Six frames went in, and the empty one gets no entry.
  EXPECT_EQ(atlasFrames.members.size(), 5u);
  EXPECT_EQ(atlasFrames.members.count("empty"), 0u);
  EXPECT_EQ(parsed["meta"]["size"]["w"].number, png->width);
  EXPECT_EQ(parsed["meta"]["size"]["h"].number, png->height);
  EXPECT_EQ(parsed["meta"]["image"].text, "hero.sheet.png");
  EXPECT_EQ(parsed["meta"]["format"].text, "RGBA8888");

  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].width == 0) continue;
    SCOPED_TRACE(names[i]);
    // Fatal, so that the lookups below work on an entry that exists.
    ASSERT_EQ(atlasFrames.members.count(names[i]), 1u);
    const plughost::json::Value& rect = atlasFrames[names[i]]["frame"];
    const auto x = static_cast<uint32_t>(rect["x"].number), y = static_cast<uint32_t>(rect["y"].number),
               w = static_cast<uint32_t>(rect["w"].number), h = static_cast<uint32_t>(rect["h"].number);
    EXPECT_EQ(atlasFrames[names[i]]["sourceSize"]["w"].number, w);
    EXPECT_EQ(atlasFrames[names[i]]["sourceSize"]["h"].number, h);
    ASSERT_EQ(w, frames[i].width);
    ASSERT_EQ(h, frames[i].height);
    // Together with the height check this keeps the iterators below inside png->rgba.
    ASSERT_LE(x + w, png->width);
    ASSERT_LE(y + h, png->height);
    Bytes cut;
    for (uint32_t row = 0; row < h; ++row) {
      // The row is widened to size_t before it is multiplied, so the offset is not computed in 32
      // bits. The factor 4 is the bytes of an RGBA pixel.
      const auto from = png->rgba.begin() + static_cast<long>((size_t{y + row} * png->width + x) * 4);
      cut.insert(cut.end(), from, from + static_cast<long>(w) * 4);
    }
    EXPECT_EQ(cut, expectedRgba(frames[i].view(), transparency));
    if (haveTool(kConvert)) {
      // ImageMagick's form is width x height + x + y: a 3 x 7 frame at x 10, y 0 is 3x7+10+0.
      const std::string geometry =
          std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
      // Cuts the same rectangle with a second reader. An absent result compares unequal to cut and
      // so fails the check.
      EXPECT_EQ(magickRgba(file, geometry), cut);
    }
  }
}

TEST(PicturesReadBack, GimpPaletteAndSwatchGiveThePalette) {
  const Picture source = makePicture(ColourType::Indexed, 1, 1, 8);
  TempDir dir;
  const std::string text = gimpPalette(source.palette.data(), "hero.spr");
  const fs::path gpl = writeFile(dir, "hero.gpl", Bytes(text.begin(), text.end()));
  std::ifstream in(gpl);
  std::string line;
  std::vector<std::array<int, 3>> colours;
  while (std::getline(in, line)) {
    int r, g, b;
    // Lines that do not start with three numbers, such as the text header, match fewer than three
    // fields and are passed over. The count of 256 afterwards shows that no entry was lost and no
    // header line was taken for one.
    if (std::sscanf(line.c_str(), " %d %d %d", &r, &g, &b) == 3) colours.push_back({r, g, b});
  }
  ASSERT_EQ(colours.size(), 256u);

  Bytes bytes;
  std::string error;
  ASSERT_TRUE(encodePng(paletteSwatch(source.palette.data()).view(), {9, {}}, bytes, error)) << error;
  const fs::path swatch = writeFile(dir, "hero.swatch.png", bytes);
  expectPngcheckPasses(swatch);
  const std::optional<Png> png = readPng(swatch);
  ASSERT_TRUE(png.has_value());
  ASSERT_EQ(png->palette.size(), 256u);
  EXPECT_FALSE(png->hasTrns);
  const std::optional<Bytes> magick =
      haveTool(kConvert) ? magickRgba(swatch) : std::optional<Bytes>(png->rgba);  // libpng's when missing
  ASSERT_TRUE(magick.has_value());
  // 256 pixels of four bytes, one pixel for each palette entry.
  ASSERT_EQ(magick->size(), 1024u);
  for (size_t i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    const uint8_t* entry = source.palette.data() + 4 * i;
    EXPECT_EQ(colours[i], (std::array<int, 3>{entry[1], entry[2], entry[3]}));
    // Pixel i holds index i, so the swatch shows the entries in palette order, and two entries of
    // equal colour still keep their own indexes.
    EXPECT_EQ(png->pixels[i], i);
    EXPECT_EQ(png->palette[i], (std::array<uint8_t, 3>{entry[1], entry[2], entry[3]}));
    EXPECT_EQ(Bytes(magick->begin() + static_cast<long>(4 * i), magick->begin() + static_cast<long>(4 * i + 4)),
              (Bytes{entry[1], entry[2], entry[3], 255}));
  }
}
