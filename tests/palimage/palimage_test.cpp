// palimage through its exports: layouts, both open modes, plain and coded
// frames, the palette, and malformed files answered with codes.
#include <gtest/gtest.h>

#include <cstring>

#include "sprite_writer.h"
#include "test_support.h"

namespace {

using plughost::writers::Sprite;
using plughost::writers::SpriteFrame;
using plughost::writers::SpriteLayout;

// Builds sprite bytes in memory, opens them through the plugin's exports and compares result codes
// and decoded frames with what was written. A Sprite goes through writeSprite, then to openMemory
// or, by way of a TempDir, to openFile; the Opened that comes back is handed to fetchImage with a
// frame index. Open answers for the head and for finding the records, GetImage for one frame's
// size and data, so several malformed files open and fail only at a frame. Tests that need raw
// arguments or prefilled output structures call the plugin's functions directly.
const Plugin& palimage() { return plugin("palimage"); }
// Given along with bytes in memory; the content comes from those bytes, so nothing has to exist at
// this path.
const std::u16string kPath = u"\\game\\hero.spr";

// Puts index 0 at every third pixel and seed + i elsewhere, so the coded layout meets zeros as
// well as literal bytes: plainFrame(3, 2, 10) holds 0, 11, 12, 0, 14, 15. Past 255 the cast wraps.
SpriteFrame plainFrame(int16_t w, int16_t h, uint8_t seed) {
  SpriteFrame f{w, h, {}, {}, {}};
  for (int i = 0; i < w * h; ++i) f.indices.push_back(static_cast<uint8_t>((i % 3 == 0) ? 0 : seed + i));
  return f;
}

// The frames differ in size and seed, 6 indices against 12, so a reader that mixes up the records
// or misplaces the second cannot match both.
Sprite twoFrames(SpriteLayout layout) {
  Sprite s;
  s.layout = layout;
  s.frames = {plainFrame(3, 2, 10), plainFrame(4, 3, 50)};
  s.palette = plughost::writers::testPalette();
  return s;
}

// Each layout, opened both ways: frames come out exactly as written, the
// second record found after the first (4 + w x h or 6 + coded bytes on).
TEST(PalimageLayouts, FramesOfEveryLayoutInBothModes) {
  TempDir dir;
  for (SpriteLayout layout : {SpriteLayout::PlainShort, SpriteLayout::PlainLong, SpriteLayout::Coded}) {
    const Sprite sprite = twoFrames(layout);
    const Bytes bytes = plughost::writers::writeSprite(sprite);
    const auto file = dir.write("s" + std::to_string(static_cast<int>(layout)) + ".spr", bytes);
    Opened fromFile = openFile(palimage(), file, 0, 32);  // the head alone is enough
    Opened fromMemory = openMemory(palimage(), kPath, bytes);
    for (Opened* opened : {&fromFile, &fromMemory}) {
      SCOPED_TRACE(static_cast<int>(layout));
      ASSERT_EQ(opened->code, ResultCode::Ok);
      EXPECT_EQ(opened->kind, static_cast<int32_t>(ContentKind::MultiImage));
      ImageInfo info{};
      // Index -1 asks about the file as a whole; it is the index that fills in the frame count.
      ASSERT_EQ(palimage().getImageInfo(opened->handle, &info, -1), ResultCode::Ok);
      EXPECT_EQ(info.imageCount, 2);
      for (int i = 0; i < 2; ++i) {
        const Image image = fetchImage(*opened, i);
        ASSERT_EQ(image.code, ResultCode::Ok);
        EXPECT_EQ(image.header.width, sprite.frames[i].width);
        EXPECT_EQ(image.header.height, sprite.frames[i].height);
        EXPECT_EQ(image.header.pixelBytes, sprite.frames[i].width * sprite.frames[i].height);
        EXPECT_EQ(image.pixels, sprite.frames[i].indices);
      }
    }
  }
}

// Sprites written byte by byte: the first frame lies at 6 after version 1,1
// and at 8, after a header word, otherwise. Read from the other offset each
// would give another frame.
TEST(PalimageLayouts, FirstFrameOffsetFollowsTheVersionPair) {
  struct Case {
    const char* what;
    Bytes head;
    int32_t width, height;
    Bytes pixels;
  };
  // In 1,1 the size 2 x 1 directly follows the count. In 0,2 the word 1, 0 comes between, and a
  // read from 6 would see a 1 x 2 frame of pixels 1, 0. In the coded case the length 4 covers 7,
  // 0, 1, 9, where 0, 1 is a run of one zero.
  const Case cases[] = {
      {"1,1", {'S', 'P', 1, 1, 1, 0, 2, 0, 1, 0, 7, 9}, 2, 1, {7, 9}},
      {"0,2", {'S', 'P', 0, 2, 1, 0, 1, 0, 2, 0, 1, 0, 7, 9}, 2, 1, {7, 9}},
      {"1,2 coded", {'S', 'P', 1, 2, 1, 0, 1, 0, 3, 0, 1, 0, 4, 0, 7, 0, 1, 9}, 3, 1, {7, 0, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = c.head;
    // 256 entries of 4 bytes. The fill 0x11 is none of the expected pixels, so palette bytes taken
    // for indices would show.
    file.resize(file.size() + 1024, 0x11);  // the palette
    auto opened = openMemory(palimage(), kPath, file);
    ASSERT_EQ(opened.code, ResultCode::Ok);
    const auto image = fetchImage(opened, 0);
    ASSERT_EQ(image.code, ResultCode::Ok);
    EXPECT_EQ(image.header.width, c.width);
    EXPECT_EQ(image.header.height, c.height);
    EXPECT_EQ(image.pixels, c.pixels);
  }
}

TEST(PalimageOpen, RefusedHeads) {
  const Bytes good = plughost::writers::writeSprite(twoFrames(SpriteLayout::PlainLong));
  struct Case {
    const char* what;
    size_t offset;
    std::vector<uint8_t> patch;
  };
  // The version is judged as a pair: 0 opens in 0,2 and 1 opens in 1,1, yet 0,1 is refused. The
  // count is a signed 16-bit number, so FF FF reads as -1.
  const Case cases[] = {
      {"version 0,1", 2, {0, 1}},          {"version 2,2", 2, {2, 2}}, {"version 1,0", 2, {1, 0}},
      {"version 0,0", 2, {0, 0}},          {"magic", 0, {'S', 'Q'}},   {"frame count 0", 4, {0, 0}},
      {"frame count -1", 4, {0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    Bytes bytes = good;
    // Overwrites in place and keeps the length, so the patched field is the sole reason for a
    // refusal.
    std::copy(c.patch.begin(), c.patch.end(), bytes.begin() + static_cast<ptrdiff_t>(c.offset));
    // Recognisable values that Open would not produce by chance; a write to either output before
    // the refusal becomes visible below.
    PluginHandle handle = reinterpret_cast<PluginHandle>(0x77);
    int32_t kind = 55;
    EXPECT_EQ(palimage().open(&handle, &kind, 1, asWide(kPath), bytes.data(), static_cast<int32_t>(bytes.size())),
              ResultCode::BadFormat)
        << c.what;
    EXPECT_EQ(handle, reinterpret_cast<PluginHandle>(0x77)) << c.what;  // untouched on failure
    EXPECT_EQ(kind, 55) << c.what;
  }
}

TEST(PalimageOpen, HeadSizeAndModeAreTested) {
  const Bytes good = plughost::writers::writeSprite(twoFrames(SpriteLayout::PlainShort));
  PluginHandle handle = nullptr;
  int32_t kind = 0;
  // The buffer is the whole good sprite here and in the next call, so the size argument alone
  // causes the refusal: 31 is one byte less than the 32-byte head the other tests use.
  EXPECT_EQ(palimage().open(&handle, &kind, 1, asWide(kPath), good.data(), 31), ResultCode::BadFormat);
  EXPECT_EQ(palimage().open(&handle, &kind, 1, asWide(kPath), good.data(), -1), ResultCode::BadFormat);
  EXPECT_EQ(openMemory(palimage(), kPath, good, 2).code, ResultCode::BadFormat);
  EXPECT_EQ(openMemory(palimage(), kPath, good, 3).code, ResultCode::BadFormat);
  EXPECT_EQ(palimage().open(&handle, &kind, 1, asWide(kPath), good.data(), 32), ResultCode::BadFormat)
      << "32 bytes hold no palette";
}

// The stored frame count decides the kind: one frame answers SingleImage, where the two-frame
// sprites answer MultiImage.
TEST(PalimageOpen, OneFrameIsASingleImage) {
  Sprite s;
  s.frames = {plainFrame(2, 2, 1)};
  const Bytes bytes = plughost::writers::writeSprite(s);
  EXPECT_EQ(openMemory(palimage(), kPath, bytes).kind, static_cast<int32_t>(ContentKind::SingleImage));
}

TEST(PalimageOpen, FromFileFailuresAndAFileShorterThanItsHead) {
  TempDir dir;
  const Bytes good = plughost::writers::writeSprite(twoFrames(SpriteLayout::PlainShort));
  // Mode 0 makes the plugin read the path, even though good bytes are passed as the head. A file
  // that cannot be read is Failed; one that is read but makes no sense is BadFormat.
  EXPECT_EQ(openMemory(palimage(), pluginPath(dir.path() / "missing.spr"), good, 0).code, ResultCode::Failed);
  // The head says "sprite", but the file on disk is now 40 bytes long.
  const auto file = dir.write("short.spr", Bytes(good.begin(), good.begin() + 40));
  EXPECT_EQ(openMemory(palimage(), pluginPath(file), good, 0).code, ResultCode::BadFormat);
}

TEST(PalimageFrames, ZeroRunCodedExamples) {
  struct Case {
    int16_t width;
    Bytes coded;
    Bytes pixels;
  };
  // A nonzero byte stands for itself and 0 is followed by a run length: 05, 00 03, 07 gives 5,
  // three zeros, 7. The block is width x 1 bytes, so in the last case 255 zeros are cut to 4 and
  // the 08 is never written. Pixels the codes leave open are expected as 0, as in 7, 0, 0.
  const Case cases[] = {
      {5, {0x05, 0x00, 0x03, 0x07}, {5, 0, 0, 0, 7}},
      {1, {0x00, 0x00, 0x09}, {9}},           // a count of 0 writes nothing
      {2, {1, 2, 3, 4, 5}, {1, 2}},           // more than the block holds: stops at its end
      {3, {0x07, 0x00}, {7, 0, 0}},           // the count byte lies outside the coded data
      {4, {0x00, 0xFF, 0x08}, {0, 0, 0, 0}},  // a long run is clipped too
  };
  for (const Case& c : cases) {
    Sprite s;
    s.layout = SpriteLayout::Coded;
    // The given coded bytes are stored as they are, not made from indices. The second frame puts
    // more frame data behind the first, so the end of the coded data is not also the end of the
    // frame area.
    s.frames = {SpriteFrame{c.width, 1, {}, c.coded, {}}, SpriteFrame{1, 1, {}, Bytes{0x42}, {}}};
    const Bytes bytes = plughost::writers::writeSprite(s);
    Opened opened = openMemory(palimage(), kPath, bytes);
    ASSERT_EQ(opened.code, ResultCode::Ok);
    const Image image = fetchImage(opened, 0);
    ASSERT_EQ(image.code, ResultCode::Ok);
    EXPECT_EQ(image.pixels, c.pixels);
  }
}

TEST(PalimageFrames, PaletteEntriesStartWith255) {
  Sprite s = twoFrames(SpriteLayout::PlainShort);
  s.palette[7] = {0x10, 0x20, 0x30, 0x40};
  const Bytes bytes = plughost::writers::writeSprite(s);
  Opened opened = openMemory(palimage(), kPath, bytes);
  const Image image = fetchImage(opened, 1);
  ASSERT_EQ(image.code, ResultCode::Ok);
  ASSERT_TRUE(image.hasPalette);
  ASSERT_EQ(image.palette.size(), 1024u);
  // Entry 7 lies at 4 x 7 = 28. The file's 10 20 30 40 comes out as FF 10 20 30: the colours move
  // up one byte and the file's fourth byte is dropped.
  EXPECT_EQ(Bytes(image.palette.begin() + 28, image.palette.begin() + 32), (Bytes{0xFF, 0x10, 0x20, 0x30}));
  for (int i = 0; i < 256; ++i) EXPECT_EQ(image.palette[4 * i], 0xFF) << i;
  EXPECT_EQ(image.header.colourType, static_cast<int32_t>(ColourType::Indexed));
  EXPECT_EQ(image.header.bitsPerPixel, 8);
  EXPECT_EQ(image.header.paletteEntries, 256);
}

TEST(PalimageFrames, HeaderExtrasUntouchedAndRepeatedFetchesEqual) {
  const Bytes bytes = plughost::writers::writeSprite(twoFrames(SpriteLayout::Coded));
  Opened opened = openMemory(palimage(), kPath, bytes);
  ImageHeader header;
  // Fills the header with a pattern, so a field the plugin does not write can be told from one it
  // sets to 0. This is why getImage is called directly here.
  std::memset(&header, 0xAB, sizeof header);
  ImageBuffers buffers{};
  ASSERT_EQ(palimage().getImage(opened.handle, &header, &buffers, 1), ResultCode::Ok);
  EXPECT_EQ(header.extra1, static_cast<int32_t>(0xABABABAB));
  EXPECT_EQ(header.extra2, static_cast<int32_t>(0xABABABAB));
  // The first blocks are still held while the frame is fetched again, so the comparison also shows
  // that a later fetch leaves earlier blocks alone.
  HostBlock first(buffers.pixels), firstPalette(buffers.palette);
  const Image again = fetchImage(opened, 1);
  EXPECT_NE(again.pixels.data(), nullptr);
  EXPECT_EQ(first.copy(), again.pixels);
  EXPECT_EQ(firstPalette.copy(), again.palette);
}

TEST(PalimageInfo, IndexRules) {
  const Bytes bytes = plughost::writers::writeSprite(twoFrames(SpriteLayout::PlainLong));
  Opened opened = openMemory(palimage(), kPath, bytes);
  ImageInfo info;
  // The pattern proves both rules: index 0 answers Ok but leaves it standing, while -1 must
  // replace it, the reserved bytes included.
  std::memset(&info, 0xCD, sizeof info);
  ASSERT_EQ(palimage().getImageInfo(opened.handle, &info, 0), ResultCode::Ok);
  EXPECT_EQ(info.imageCount, static_cast<int32_t>(0xCDCDCDCD)) << "index 0 writes nothing";
  ASSERT_EQ(palimage().getImageInfo(opened.handle, &info, -1), ResultCode::Ok);
  EXPECT_EQ(Bytes(info.reserved, info.reserved + 8), Bytes(8, 0));
  EXPECT_EQ(info.colourType, static_cast<int32_t>(ColourType::Indexed));
  EXPECT_EQ(info.bitsPerPixel, 8);
  EXPECT_EQ(info.imageCount, 2);
  EXPECT_EQ(palimage().getImageInfo(opened.handle, &info, 2), ResultCode::Failed);
  EXPECT_EQ(palimage().getImageInfo(opened.handle, &info, -2), ResultCode::Failed);
  // Valid frames are 0 and 1 here. The special meaning of -1 belongs to getImageInfo; getImage
  // refuses it like any other index out of range.
  EXPECT_EQ(fetchImage(opened, 2).code, ResultCode::Failed);
  EXPECT_EQ(fetchImage(opened, -1).code, ResultCode::Failed);
}

TEST(PalimageMemory, BorrowedBytesAreReadNotFreedOrChanged) {
  const Bytes bytes = plughost::writers::writeSprite(twoFrames(SpriteLayout::Coded));
  const Bytes copy = bytes;
  {
    Opened opened = openMemory(palimage(), kPath, bytes);
    ASSERT_EQ(opened.code, ResultCode::Ok);
    EXPECT_EQ(fetchImage(opened, 0).code, ResultCode::Ok);
  }
  EXPECT_EQ(bytes, copy);
}

// Files that lie: each is answered with a code, never a read outside the content.
TEST(PalimageMalformed, LyingCountsAndLengths) {
  struct Case {
    const char* what;
    Sprite sprite;
    ResultCode open;
    std::vector<ResultCode> frames;  // GetImage of each frame when Open answers Ok
  };
  // Without a count the sprite states its true number of frames; passing one, such as 40 for a
  // single frame, makes the head lie.
  auto make = [](SpriteLayout layout, std::vector<SpriteFrame> frames, std::optional<int16_t> count = {}) {
    Sprite s;
    s.layout = layout;
    s.frames = std::move(frames);
    s.frameCount = count;
    return s;
  };
  const SpriteFrame ok = plainFrame(2, 2, 1);
  SpriteFrame tooWide = ok;
  // Claims 300 x 2 = 600 indices where 4 are stored. The 1024 palette bytes behind them would
  // satisfy a check against the file's end, so the limit has to be the end of the frame area.
  tooWide.width = 300;  // its indices would run into the palette and beyond
  SpriteFrame negative = ok;
  negative.width = -2;
  // The product of -2 and -2 is 4, exactly the number of indices stored, so testing the product
  // alone would accept it; each side needs its own test.
  SpriteFrame bothNegative{-2, -2, {1, 2, 3, 4}, {}, {}};
  SpriteFrame huge{32767, 32767, {}, {}, {}};
  SpriteFrame codedTooLong{4, 1, {}, Bytes{1, 2}, int16_t{5000}};
  SpriteFrame codedNegative{4, 1, {}, Bytes{}, int16_t{-3}};
  // Open must reach the start of every record but does not check the last one's data. The same
  // oversized frame therefore opens when it comes last and fails in GetImage, but is BadFormat
  // when another record should follow it.
  const Case cases[] = {
      {"more frames counted than stored", make(SpriteLayout::PlainShort, {ok}, 40), ResultCode::BadFormat, {}},
      {"last frame runs past the frame area",
       make(SpriteLayout::PlainLong, {ok, tooWide}),
       ResultCode::Ok,
       {ResultCode::Ok, ResultCode::Failed}},
      {"a width past the frame area hides the next record",
       make(SpriteLayout::PlainShort, {tooWide, ok}),
       ResultCode::BadFormat,
       {}},
      {"negative width", make(SpriteLayout::PlainShort, {negative}), ResultCode::Ok, {ResultCode::Failed}},
      {"negative width and height",
       make(SpriteLayout::PlainShort, {bothNegative}),
       ResultCode::Ok,
       {ResultCode::Failed}},
      {"largest frame with no data", make(SpriteLayout::PlainLong, {huge}), ResultCode::Ok, {ResultCode::Failed}},
      {"coded length past the frame area",
       make(SpriteLayout::Coded, {codedTooLong}),
       ResultCode::Ok,
       {ResultCode::Failed}},
      {"negative coded length walks back and writes nothing",
       make(SpriteLayout::Coded, {codedNegative}),
       ResultCode::Ok,
       {ResultCode::Ok}},
  };
  for (const Case& c : cases) {
    const Bytes bytes = plughost::writers::writeSprite(c.sprite);
    Opened opened = openMemory(palimage(), kPath, bytes);
    EXPECT_EQ(opened.code, c.open) << c.what;
    if (!opened) continue;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      const Image image = fetchImage(opened, static_cast<int32_t>(i));
      EXPECT_EQ(image.code, c.frames[i]) << c.what << ", frame " << i;
    }
  }
}

TEST(PalimageMalformed, TruncatedAtEveryLength) {
  const Bytes good = plughost::writers::writeSprite(twoFrames(SpriteLayout::Coded));
  for (size_t length = 0; length < good.size(); ++length) {
    // A separate copy of exactly this length, so a read past the cut leaves the vector instead of
    // landing in the remaining good bytes.
    const Bytes cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(length));
    Opened opened = openMemory(palimage(), kPath, cut);
    if (!opened) continue;  // most lengths are refused; what opens must decode or fail cleanly
    for (int i = 0; i < 2; ++i) {
      const ResultCode code = fetchImage(opened, i).code;
      EXPECT_TRUE(code == ResultCode::Ok || code == ResultCode::Failed) << length;
    }
  }
}

TEST(PalimageResources, NothingLeftBehind) {
  const auto counts = resourceCounts();
  if (!counts) GTEST_SKIP() << "the Win32 layer's counts exist in the POSIX build only";
  TempDir dir;
  const auto file = dir.write("a.spr", plughost::writers::writeSprite(twoFrames(SpriteLayout::PlainShort)));
  {
    Opened opened = openFile(palimage(), file);
    ASSERT_EQ(opened.code, ResultCode::Ok);
    // Checked while the handle is still open: the plugin keeps the content, not the file.
    EXPECT_EQ(resourceCounts()->files, counts->files) << "the file is closed once read";
    EXPECT_EQ(fetchImage(opened, 0).code, ResultCode::Ok);
    // The file at this path is good, but the head passed in is all zeros and lacks the magic. This
    // takes the refusal path, which must leave nothing behind either.
    const Bytes zeros(40, 0);
    EXPECT_EQ(openMemory(palimage(), pluginPath(file), zeros, 0).code, ResultCode::BadFormat);
  }
  EXPECT_EQ(*resourceCounts(), *counts);
}

}  // namespace
