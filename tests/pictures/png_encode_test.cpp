// The still PNG encoder, byte by byte: chunk order, CRCs, header fields,
// palette and tRNS, and the pixels an independent inflater and unfilterer
// get back.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "png_deflate.h"
#include "png_encode.h"
#include "png_parse.h"

using namespace plughost::pictures;

namespace {

// Encodes and hands back the bytes. A failure is reported with the encoder's message but does not
// stop the test, so callers still get whatever is in out.
Bytes encode(const PixelView& view, int level, const Transparency& transparency = {}) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(encodePng(view, {level, transparency}, out, error)) << error;
  return out;
}

// Joins the types into one string, adding a type only when the last four characters differ from
// it. IHDR, IDAT, IDAT, IEND gives IHDRIDATIEND, while IDATs parted by another chunk would show up
// twice. The size test comes first because substr could not start four before the end of an empty
// string.
std::string chunkOrder(const std::vector<Chunk>& chunks) {
  std::string order;
  for (const Chunk& chunk : chunks)
    if (order.size() < 4 || order.substr(order.size() - 4) != chunk.type) order += chunk.type;
  return order;  // runs of one type count once
}

struct Case {
  const char* name;
  ColourType type;
  uint32_t width, height;
  Transparency transparency;
  int level;
  // The colour type expected in IHDR. It differs from the picture's own where a key colour turns
  // RGB into RGBA: type 2 goes in and 6 comes out.
  int fileColourType;
  // Chunk types in file order, in the form chunkOrder returns.
  const char* order;
};

}  // namespace

// Checks the file's structure first and its pixels last. Options that do not apply to a colour
// type must leave no trace: index 0 means nothing to RGB, and a key colour means nothing to
// indexed pictures.
TEST(PngEncode, ChunksHeaderPaletteAndPixelsForEveryColourType) {
  const Case cases[] = {
      {"rgb stored", ColourType::Rgb, 37, 13, {}, 0, 2, "IHDRIDATIEND"},
      {"rgb sub filter", ColourType::Rgb, 37, 13, {}, 2, 2, "IHDRIDATIEND"},
      {"rgb adaptive filters", ColourType::Rgb, 37, 13, {}, 9, 2, "IHDRIDATIEND"},
      {"rgb at the default level, sampled", ColourType::Rgb, 70, 150, {}, 1, 2, "IHDRIDATIEND"},
      {"rgba at the default level", ColourType::Rgba, 33, 70, {}, 1, 6, "IHDRIDATIEND"},
      {"rgb one pixel", ColourType::Rgb, 1, 1, {}, 6, 2, "IHDRIDATIEND"},
      {"rgba", ColourType::Rgba, 5, 7, {}, 6, 6, "IHDRIDATIEND"},
      {"rgba ignores both options", ColourType::Rgba, 5, 7, {true, 0x000000}, 6, 6, "IHDRIDATIEND"},
      {"indexed opaque", ColourType::Indexed, 16, 3, {}, 9, 3, "IHDRPLTEIDATIEND"},
      {"indexed, entry 0 transparent", ColourType::Indexed, 16, 3, {true, {}}, 1, 3, "IHDRPLTEtRNSIDATIEND"},
      {"indexed ignores a key colour", ColourType::Indexed, 3, 16, {false, 0x000000}, 6, 3, "IHDRPLTEIDATIEND"},
      {"rgb with a key colour gains alpha", ColourType::Rgb, 30, 9, {false, 0x000000}, 6, 6, "IHDRIDATIEND"},
      {"rgb ignores index 0", ColourType::Rgb, 30, 9, {true, {}}, 6, 2, "IHDRIDATIEND"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture source = makePicture(c.type, c.width, c.height, c.width + c.height);
    const std::vector<Chunk> chunks = parseChunks(encode(source.view(), c.level, c.transparency));
    // Stops here on an empty list, since front() and back() below need at least one chunk.
    ASSERT_FALSE(chunks.empty());
    for (const Chunk& chunk : chunks) EXPECT_TRUE(chunk.crcOk) << chunk.type;
    EXPECT_EQ(chunkOrder(chunks), c.order);
    const Bytes& header = chunks.front().data;
    ASSERT_EQ(header.size(), 13u);
    EXPECT_EQ(bigEndian32(header, 0), c.width);
    EXPECT_EQ(bigEndian32(header, 4), c.height);
    EXPECT_EQ(header[8], 8);  // bit depth
    EXPECT_EQ(header[9], c.fileColourType);
    EXPECT_EQ(header[10] | header[11] | header[12], 0);  // deflate, adaptive filtering, no interlace
    EXPECT_TRUE(chunks.back().data.empty());

    const Decoded decoded = decodeStill(chunks);
    if (c.type == ColourType::Indexed) {
      // Relies on the order checked above: PLTE directly after IHDR and, with index 0 transparent,
      // tRNS at position 2.
      const Chunk& plte = chunks[1];
      ASSERT_EQ(plte.data.size(), 768u);
      // The file has three bytes an entry and the source four, with the colour in the last three.
      // For i = 5 that is entry 1, channel 2, so source byte 4 + 1 + 2 = 7.
      for (size_t i = 0; i < 768; ++i) ASSERT_EQ(plte.data[i], source.palette[4 * (i / 3) + 1 + i % 3]) << i;
      if (c.transparency.indexZero) {
        // One alpha byte is enough, as entries beyond the end of tRNS are opaque.
        EXPECT_EQ(chunks[2].data, Bytes{0});
      }
    }
    // The enum's numbers are compared directly with PNG's colour types. Where they agree, the
    // stored samples or indices must return unchanged; where the encoder switched to RGBA, the
    // result is compared with the key already applied.
    const bool asGiven = c.fileColourType == static_cast<int>(c.type);
    EXPECT_EQ(decoded.pixels, asGiven ? source.pixels : expectedRgba(source.view(), c.transparency));
  }
}

TEST(PngEncode, KeyColourMakesExactlyThatColourTransparent) {
  // Colours that differ from the key in one channel only stay opaque.
  const uint8_t rgb[] = {0x12, 0x34, 0x56, 0x12, 0x34, 0x57, 0x13, 0x34, 0x56, 0x12, 0x35, 0x56};
  // Four pixels in one row. RGB needs no palette, so that pointer is null.
  const PixelView view{4, 1, ColourType::Rgb, rgb, nullptr};
  const Decoded decoded = decodeStill(parseChunks(encode(view, 6, {false, 0x123456})));
  const Bytes expected = {0x12, 0x34, 0x56, 0, 0x12, 0x34, 0x57, 255, 0x13, 0x34, 0x56, 255, 0x12, 0x35, 0x56, 255};
  EXPECT_EQ(decoded.pixels, expected);
}

TEST(PngEncode, EqualInputGivesEqualBytesAtEveryLevel) {
  // Two pictures from one seed hold equal pixels in separate memory, so output that depended on
  // addresses or on leftovers of an earlier call would differ.
  const Picture a = makePicture(ColourType::Rgba, 64, 40, 3);
  const Picture b = makePicture(ColourType::Rgba, 64, 40, 3);
  for (int level = 0; level <= 9; ++level) {
    SCOPED_TRACE(level);
    const Bytes first = encode(a.view(), level);
    EXPECT_EQ(first, encode(b.view(), level));
    EXPECT_EQ(decodeStill(parseChunks(first)).pixels, a.pixels);
  }
  // Out-of-range levels are clamped, not refused.
  EXPECT_EQ(encode(a.view(), -3), encode(a.view(), 0));
  // Anything above 9 must give exactly the bytes of level 9, as anything below 0 gives those of
  // level 0.
  EXPECT_EQ(encode(a.view(), 42), encode(a.view(), 9));
}

// Level 0 stores the rows without shrinking them: 200 * (1 + 300 * 4) = 240200 bytes, enough to
// need more than two IDATs.
TEST(PngEncode, LargeImagesSpanSeveralDataChunks) {
  const Picture source = makePicture(ColourType::Rgba, 300, 200, 11);  // 240 KB stored
  const std::vector<Chunk> chunks = parseChunks(encode(source.view(), 0));
  size_t idat = 0;
  for (const Chunk& chunk : chunks) {
    EXPECT_TRUE(chunk.crcOk);
    idat += chunk.type == "IDAT";
  }
  EXPECT_GT(idat, 2u);
  // As chunkOrder folds runs, this also shows that the IDATs stand together.
  EXPECT_EQ(chunkOrder(chunks), "IHDRIDATIEND");
  EXPECT_EQ(decodeStill(chunks).pixels, source.pixels);
}

// The size, type and pointer checks have to come before any pixel is read: the 2^31 wide view
// points at 16 bytes, and two others carry a null pointer that their form needs.
TEST(PngEncode, RefusesImagesThatCannotBeWritten) {
  const uint8_t pixels[16] = {};
  const uint8_t palette[1024] = {};
  const PixelView cases[] = {
      {0, 4, ColourType::Rgb, pixels, nullptr},
      {4, 0, ColourType::Rgb, pixels, nullptr},
      {1, 1, ColourType::Rgb, nullptr, nullptr},
      {2, 2, ColourType::Indexed, pixels, nullptr},
      {2, 2, static_cast<ColourType>(5), pixels, palette},
      {0x80000000u, 1, ColourType::Indexed, pixels, palette},
  };
  for (const PixelView& view : cases) {
    // Starts with bytes in it, so that an empty result shows the encoder cleared it on refusal.
    Bytes out = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(encodePng(view, {}, out, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(out.empty());
  }
}

TEST(KeyColour, ParsesSixHexDigits) {
  // Both letter cases and one leading # are accepted, and exactly six digits must remain. The
  // optional is needed because 0 is a valid colour, black. " 12345" has six characters but is
  // refused for its blank, which a plain strtoul would skip.
  const std::pair<const char*, std::optional<uint32_t>> cases[] = {
      {"ff00FF", 0xff00ff},      {"#000000", 0},           {"123abc", 0x123abc}, {"12345", std::nullopt},
      {"1234567", std::nullopt}, {"12345g", std::nullopt}, {"", std::nullopt},   {"#", std::nullopt},
      {" 12345", std::nullopt}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(parseKeyColour(text), expected) << text;
}

// What each level asks of the filters and of zlib. Level 1 tries adaptive
// filtering against Sub on a sample of the picture: a picture whose rows
// repeat the one above but for a step (Up predicts it, Sub does not) takes
// adaptive filtering and zlib's full level 6; a thumbnail takes the cheapest.
TEST(PngDeflate, EachLevelsPlan) {
  // Each byte column gets one noise value and rises by 1 a row, wrapping at 256. Up therefore
  // leaves 1 at each byte below the first row, while Sub leaves the differences between noisy
  // neighbours.
  Picture steps;
  steps.type = ColourType::Rgb;
  steps.width = 200;
  steps.height = 150;
  steps.pixels.resize(size_t{steps.width} * steps.height * 3);
  uint32_t noise = 12345;
  for (uint32_t x = 0; x < steps.width * 3; ++x) {
    // A fixed seed and wrapping unsigned arithmetic give the same picture on every platform. The
    // step is taken once a column, outside the row loop, which keeps the rows alike.
    noise = noise * 1103515245u + 12345u;
    for (uint32_t y = 0; y < steps.height; ++y)
      steps.pixels[size_t{y} * steps.width * 3 + x] = static_cast<uint8_t>((noise >> 16) + y);
  }
  const Picture indexed = makePicture(ColourType::Indexed, 40, 30, 1);
  struct PlanCase {
    const char* name;
    const Picture* picture;
    // The requested level, and whether the picture is a thumbnail. The flag matters at level 1;
    // the level 4 case sets it and still expects zlib level 4.
    DeflateLevel level;
    FilterChoice filter;
    int zlibLevel;
    // Whether the plan sets its own zlib chain length; zero stands for no tuning, and all cases
    // here expect that.
    bool tuned;
  };
  const PlanCase cases[] = {
      {"stored", &steps, {0, false}, FilterChoice::None, 0, false},
      {"level 1, rows that Up predicts", &steps, {1, false}, FilterChoice::Adaptive, 6, false},
      {"level 1, a thumbnail", &steps, {1, true}, FilterChoice::Sub, 1, false},
      {"level 1, paletted", &indexed, {1, false}, FilterChoice::None, 6, false},
      {"level 1, a paletted thumbnail", &indexed, {1, true}, FilterChoice::None, 1, false},
      {"level 3", &steps, {3, false}, FilterChoice::Sub, 3, false},
      {"level 4", &steps, {4, true}, FilterChoice::Adaptive, 4, false},
      {"level 9, paletted", &indexed, {9, false}, FilterChoice::None, 9, false},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Asks for the plan without compressing anything, so a changed choice shows here even when the
    // pixels would still come back right.
    const DeflatePlan plan = planFor(c.picture->view(), c.level);
    EXPECT_EQ(plan.filter, c.filter);
    EXPECT_EQ(plan.level, c.zlibLevel);
    EXPECT_EQ(plan.chainLength != 0, c.tuned);
  }
  // Whatever the plan, the pixels come back.
  const Decoded decoded = decodeStill(parseChunks(encode(steps.view(), 1)));
  EXPECT_EQ(decoded.pixels, steps.pixels);
}
