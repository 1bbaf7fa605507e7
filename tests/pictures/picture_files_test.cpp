// The one-call files: a sheet with its atlas, a palette's files, a thumbnail.
#include <gtest/gtest.h>

#include <string>

#include "atlas_json.h"
#include "fixtures.h"
#include "json_value.h"
#include "palette_export.h"
#include "picture_files.h"
#include "png_parse.h"
#include "sprite_sheet.h"

using namespace plughost::pictures;

namespace {

// Whole output files are made in one call each, parsed back from their bytes, and compared with
// what went in. For sheets, a local helper chains building, atlas writing and encoding, and fills
// this pair of results or leaves both empty. The PNG side is read through its chunk list, which
// shows whether a tRNS chunk was written, and then decoded for size, colour type and pixels. The
// palette and thumbnail tests call the library's own one-call functions instead.
struct SheetFiles {
  std::vector<uint8_t> png;  // the sheet
  std::string atlas;         // its JSON hash atlas, naming meta.image
};

// A sheet and its atlas as the host writes them, or neither.
bool makeSheetFiles(std::span<const PixelView> frames, std::span<const std::string> names, const PngOptions& options,
                    const AtlasMeta& meta, SheetFiles& out, std::string& error) {
  // Cleared first, so that a caller reusing the struct does not keep files from an earlier call.
  out = SheetFiles{};
  Sheet sheet;
  // The order matters: the atlas and the PNG are both made from the sheet, so it must be built
  // first. The first failure stops the chain and leaves its message in error.
  if (!buildSheet(frames, options.transparency, sheet, error) || !atlasJson(sheet, names, meta, out.atlas, error) ||
      !encodePng(sheet.image.view(), options, out.png, error)) {
    // A failed encode comes after the atlas was written, so the atlas has to be dropped too.
    out = SheetFiles{};
    return false;
  }
  return true;
}

bool hasChunk(const std::vector<Chunk>& chunks, const char* type) {
  for (const Chunk& chunk : chunks)
    if (chunk.type == type) return true;
  return false;
}

}  // namespace

TEST(PictureFiles, SheetPngAndAtlasDescribeTheSameSheet) {
  Picture a = makePicture(ColourType::Indexed, 5, 3, 1);
  Picture b = makePicture(ColourType::Indexed, 2, 6, 2);
  // An indexed sheet has a single palette, so both frames are given the same one.
  b.palette = a.palette;
  const std::vector<PixelView> frames = {a.view(), b.view()};
  const std::vector<std::string> names = {"a.png", "b.png"};
  SheetFiles files;
  std::string error;
  ASSERT_TRUE(makeSheetFiles(frames, names, {6, {true, {}}}, {"plughost", "1.0", "x.sheet.png"}, files, error))
      << error;
  Sheet sheet;
  // Built again from the same frames to have the expected layout at hand. The comparison relies on
  // the pixels and positions not depending on the transparency, which differs between the two
  // builds.
  ASSERT_TRUE(buildSheet(frames, {}, sheet, error));
  const std::vector<Chunk> chunks = parseChunks(files.png);
  EXPECT_TRUE(hasChunk(chunks, "tRNS"));
  const Decoded decoded = decodeStill(chunks);
  // Colour type 3 is paletted, so the decoded pixels are indices and can be compared with the
  // sheet's directly.
  EXPECT_EQ(decoded.colourType, 3);
  EXPECT_EQ(decoded.pixels, sheet.image.pixels);
  plughost::json::Value atlas;
  ASSERT_TRUE(plughost::json::parse(files.atlas, atlas));
  EXPECT_EQ(atlas["meta"]["size"]["w"].number, decoded.width);
  EXPECT_EQ(atlas["meta"]["size"]["h"].number, decoded.height);
  // Names and frames are paired by position, so "b.png" is frame 1.
  EXPECT_EQ(atlas["frames"]["b.png"]["frame"]["x"].number, sheet.frames[1].x);

  // Repeated names are refused, as they would be one key in the atlas. Here files still holds the
  // first call's output, so the emptiness checked next shows that it was cleared.
  EXPECT_FALSE(makeSheetFiles(frames, std::vector<std::string>{"a", "a"}, {}, {}, files, error));
  EXPECT_TRUE(files.png.empty() && files.atlas.empty());
}

TEST(PictureFiles, PaletteSwatchIsOpaqueWithEveryEntry) {
  const Picture source = makePicture(ColourType::Indexed, 1, 1, 3);
  PaletteFiles files;
  std::string error;
  ASSERT_TRUE(makePaletteFiles(source.palette.data(), "p", 9, files, error)) << error;
  EXPECT_EQ(files.key, paletteKey(source.palette.data()));
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(files.gpl.rfind("GIMP Palette\nName: p\n", 0), 0u);
  const std::vector<Chunk> chunks = parseChunks(files.png);
  // Without tRNS, entry 0 shows its colour like the others, even though other pictures may treat
  // it as transparent.
  EXPECT_FALSE(hasChunk(chunks, "tRNS"));
  const Decoded decoded = decodeStill(chunks);
  EXPECT_EQ(decoded.width, 16u);
  EXPECT_EQ(decoded.height, 16u);
  for (size_t i = 0; i < 256; ++i) EXPECT_EQ(decoded.pixels.at(i), i);
  EXPECT_FALSE(makePaletteFiles(nullptr, "p", 9, files, error));
}

TEST(PictureFiles, ThumbnailPngShrinksLargePicturesOnly) {
  struct Case {
    uint32_t width, height;
    Transparency transparency;
    uint32_t thumbWidth, thumbHeight;
    int colourType;
    bool trns;
  };
  // 100 * 256 / 600 = 42.7 gives a height of 43. A shrunk indexed picture becomes colour type 6 or
  // 2, with any transparency in its alpha samples, so there is no tRNS. One that fits stays at
  // type 3 and needs tRNS to make entry 0 transparent.
  const Case cases[] = {
      {600, 100, {true, {}}, 256, 43, 6, false},  // shrunk: alpha from entry 0
      {600, 100, {}, 256, 43, 2, false},          // shrunk, opaque
      {100, 50, {true, {}}, 100, 50, 3, true},    // fits: written as it is
  };
  for (const Case& c : cases) {
    const Picture source = makePicture(ColourType::Indexed, c.width, c.height, 4);
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(makeThumbnailPng(source.view(), {6, c.transparency}, png, error)) << error;
    const std::vector<Chunk> chunks = parseChunks(png);
    const Decoded decoded = decodeStill(chunks);
    EXPECT_EQ(decoded.width, c.thumbWidth);
    EXPECT_EQ(decoded.height, c.thumbHeight);
    EXPECT_EQ(decoded.colourType, c.colourType);
    EXPECT_EQ(hasChunk(chunks, "tRNS"), c.trns);
  }
}
