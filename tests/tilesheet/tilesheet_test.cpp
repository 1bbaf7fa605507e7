// tilesheet through its exports: packed sheets of the three kinds in every
// mode, the unpacking and header rules, the kind-0 reordering, the pixel
// conversions, .dmm files, and malformed input answered with codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "sheet_writer.h"
#include "test_support.h"

namespace {

using plughost::writers::AtlasRecord;
using plughost::writers::AtlasSheet;
using plughost::writers::DmmImage;
using plughost::writers::DmmSpan;
using plughost::writers::SheetSpan;
using plughost::writers::SpanFrame;
using plughost::writers::SpanSheet;

const Plugin& tilesheet() { return plugin("tilesheet"); }

// A packed sheet with a stored (level 0) stream: 11 bytes more than the sheet,
// so that a sheet of 9 bytes or more meets the 24-byte minimum of a packed file.
Bytes stored(const Bytes& sheet, std::optional<int32_t> declared = {}) {
  return plughost::writers::packSheet(sheet, declared, 0);
}

// Opens a packed sheet: from a file for mode 0, else from memory under name.
Opened openPacked(const Bytes& file, int32_t mode, const std::string& name = "sheet.dtx") {
  if (mode == 0) {
    TempDir dir;
    return openFile(tilesheet(), dir.write(name, file), 0);
  }
  return openMemory(tilesheet(), u"\\games\\" + utf8ToUtf16(name), file, mode);
}

// Opens a .dmm file from its path; data is what the host passes besides.
Opened openDmmFile(const Bytes& file, int32_t mode = 0, const Bytes& data = {}) {
  TempDir dir;
  const auto path = dir.write("picture.dmm", file);
  return mode == 0 ? openFile(tilesheet(), path, 0) : openMemory(tilesheet(), pluginPath(path), data, mode);
}

// A 256 x 256 tile whose word at row r, column c is f(r, c).
template <class F>
std::vector<uint16_t> tile(F f) {
  std::vector<uint16_t> words(65536);
  for (uint32_t r = 0; r < 256; ++r)
    for (uint32_t c = 0; c < 256; ++c) words[r * 256 + c] = static_cast<uint16_t>(f(r, c));
  return words;
}

// The 4-4-4-4 words behind RGBA output (the conversion keeps every bit).
std::vector<uint16_t> words4444(const Bytes& rgba) {
  std::vector<uint16_t> words;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    words.push_back(static_cast<uint16_t>((rgba[i + 3] >> 4) << 12 | (rgba[i] >> 4) << 8 | (rgba[i + 1] >> 4) << 4 |
                                          rgba[i + 2] >> 4));
  return words;
}

// ---- fixtures, one of each kind

// Kind 0, one tile whose word at (r, c) is r << 8 | c; one 2 x 2 frame at (1, 2).
Bytes atlasSheet() {
  AtlasSheet s;
  s.frames = {{1, 2, 2, 2}};
  s.sheetWidth = 256;
  s.sheetHeight = 256;
  s.tiles = tile([](uint32_t r, uint32_t c) { return r << 8 | c; });
  return writeAtlasSheet(s);
}
const Bytes kAtlasPixels = {0x20, 0x00, 0x10, 0x00, 0x20, 0x00, 0x20, 0x00,
                            0x30, 0x00, 0x10, 0x00, 0x30, 0x00, 0x20, 0x00};

// Kind 1, two frames: 3 x 2 with two spans, then 1 x 1 reading its own pixel.
Bytes spanSheet() {
  SpanSheet s;
  s.kind = 1;
  s.frames.push_back({3, 2, {{0, 0, 2}, {1, 1, 2}}, plughost::writers::wordBytes({0xF800, 0x07E0, 0x001F, 0xFFFF})});
  s.frames.push_back({1, 1, {{0, 0, 1}}, plughost::writers::wordBytes({0x8410})});
  return writeSpanSheet(s);
}
const Bytes kSpanPixels = {0xF8, 0, 0, 0, 0xFC, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0xF8, 0xFC, 0xF8};

// Kind 2, a 2 x 2 frame of indices 7 and 9 on the diagonal.
Bytes indexedSheet() {
  SpanSheet s;
  s.kind = 2;
  s.palette[7] = 0xF800;
  s.palette[9] = 0x001F;
  s.frames.push_back({2, 2, {{0, 0, 1}, {1, 1, 1}}, {7, 9}});
  return writeSpanSheet(s);
}

// A 2 x 2 .dmm image after two prefix entries.
DmmImage dmmImage() {
  DmmImage d;
  d.prefixCount = 2;
  d.width = 2;
  d.height = 2;
  d.spans = {{1, 0, {}, {0xFFFF}}, {0, 1, {}, {0x8410, 0xF800}}};
  return d;
}
const Bytes kDmmPixels = {0, 0, 0, 0xF8, 0xFC, 0xF8, 0x80, 0x80, 0x80, 0xF8, 0, 0};

// ---- every kind in every mode (2 is any other non-zero mode: from memory)

struct KindCase {
  const char* what;
  Bytes (*file)();  // a packed sheet, or a .dmm file read from its path in every mode
  bool dmm;
  const char* name;
  ContentKind kind;
  ColourType colourType;
  int16_t bits;
  int32_t count;
  int32_t width, height, pixelBytes;
  Bytes pixels;
  std::optional<Bytes> palette;    // kind 2 only
  std::optional<Bytes> lastFrame;  // the pixels of the last frame, where there are several
};

Bytes indexedPalette() {
  Bytes p(1024, 0);
  p[4 * 7 + 1] = 0xF8;
  p[4 * 9 + 3] = 0xF8;
  return p;
}

const std::vector<KindCase>& kindCases() {
  static const std::vector<KindCase> cases = {
      {"kind 0",
       [] { return plughost::writers::packSheet(atlasSheet()); },
       false,
       "atlas.dtx.zip",
       ContentKind::SingleImage,
       ColourType::Rgba,
       32,
       1,
       2,
       2,
       16,
       kAtlasPixels,
       {},
       {}},
      // The second frame's pixel lies after the first frame's four.
      {"kind 1",
       [] { return plughost::writers::packSheet(spanSheet()); },
       false,
       "SPANS.DTX",
       ContentKind::MultiImage,
       ColourType::Rgb,
       24,
       2,
       3,
       2,
       18,
       kSpanPixels,
       {},
       Bytes{0x80, 0x80, 0x80}},
      {"kind 2",
       [] { return plughost::writers::packSheet(indexedSheet()); },
       false,
       "sheet.dtx",
       ContentKind::SingleImage,
       ColourType::Indexed,
       8,
       1,
       2,
       2,
       4,
       Bytes{7, 0, 0, 9},
       indexedPalette(),
       {}},
      {".dmm",
       [] { return writeDmm(dmmImage()); },
       true,
       "picture.dmm",
       ContentKind::SingleImage,
       ColourType::Rgb,
       24,
       1,
       2,
       2,
       12,
       kDmmPixels,
       {},
       {}},
  };
  return cases;
}

class EveryMode : public testing::TestWithParam<int32_t> {};
INSTANTIATE_TEST_SUITE_P(Modes, EveryMode, testing::Values(0, 1, 2));

TEST_P(EveryMode, EveryKind) {
  for (const KindCase& c : kindCases()) {
    SCOPED_TRACE(c.what);
    // In memory modes a .dmm is still read from its path, not from the host's bytes.
    auto opened = c.dmm ? openDmmFile(c.file(), GetParam(), Bytes(64, 0xEE)) : openPacked(c.file(), GetParam(), c.name);
    ASSERT_EQ(opened.code, ResultCode::Ok);
    EXPECT_EQ(opened.kind, static_cast<int32_t>(c.kind));
    ImageInfo info;
    ASSERT_EQ(tilesheet().getImageInfo(opened.handle, &info, -1), ResultCode::Ok);
    EXPECT_EQ(info.colourType, static_cast<int32_t>(c.colourType));
    EXPECT_EQ(info.bitsPerPixel, c.bits);
    EXPECT_EQ(info.imageCount, c.count);

    // The header's extra fields are the host's; the pixel block has no row padding.
    ImageHeader header;
    std::memset(&header, 0xCD, sizeof header);
    ImageBuffers buffers{};
    ASSERT_EQ(tilesheet().getImage(opened.handle, &header, &buffers, 0), ResultCode::Ok);
    HostBlock pixels(buffers.pixels), palette(buffers.palette);
    EXPECT_EQ(pixels.copy(), c.pixels);
    EXPECT_EQ(header.width, c.width);
    EXPECT_EQ(header.height, c.height);
    EXPECT_EQ(header.pixelBytes, c.pixelBytes);
    EXPECT_EQ(header.colourType, static_cast<int32_t>(c.colourType));
    EXPECT_EQ(header.bitsPerPixel, c.bits);
    EXPECT_EQ(header.paletteEntries, c.palette ? 256 : 0);
    EXPECT_EQ(header.extra1, static_cast<int32_t>(0xCDCDCDCD));
    EXPECT_EQ(header.extra2, static_cast<int32_t>(0xCDCDCDCD));
    if (c.palette) {
      ASSERT_NE(buffers.palette, nullptr);
      EXPECT_EQ(palette.copy(), *c.palette);
    } else {
      EXPECT_EQ(buffers.palette, nullptr);
    }
    if (c.lastFrame) {
      const auto last = fetchImage(opened, c.count - 1);
      ASSERT_EQ(last.code, ResultCode::Ok);
      EXPECT_EQ(last.pixels, *c.lastFrame);
    }
  }
}

// The smallest packed file: 4 bytes and a 20-byte stream (stored, not packed).
TEST_P(EveryMode, PackedFileOf24BytesIsUnpackedAnd23IsNot) {
  const Bytes sheet9 = {6, 1, 0, 0, 0, 0, 0, 0, 0}, sheet8 = {6, 1, 0, 0, 0, 0, 0, 0};
  const Bytes file24 = stored(sheet9), file23 = stored(sheet8);
  ASSERT_EQ(file24.size(), 24u);
  ASSERT_EQ(file23.size(), 23u);  // a complete, valid stream of 19 bytes
  EXPECT_EQ(openPacked(file24, GetParam()).code, ResultCode::Ok);
  EXPECT_EQ(openPacked(file23, GetParam()).code, ResultCode::BadFormat);
}

TEST(Tilesheet, SuffixDecidesTheReader) {
  const Bytes file = stored(spanSheet());
  struct Case {
    const char16_t* path;
    ResultCode code;
  };
  for (const Case& c : std::initializer_list<Case>{{u"\\a\\SHEET.DTX", ResultCode::Ok},
                                                   {u"\\a\\sheet.Dtx.Zip", ResultCode::Ok},
                                                   {u".dtx", ResultCode::Ok},
                                                   {u"\\a\\sheet.zip", ResultCode::BadFormat},
                                                   {u"\\a\\sheet.dtx.gz", ResultCode::BadFormat},
                                                   {u"\\a\\sheet.dtxx", ResultCode::BadFormat},
                                                   {u"dtx", ResultCode::BadFormat},
                                                   {u"", ResultCode::BadFormat},
                                                   // the .dmm reader, which reads the path: there is no such file
                                                   {u"\\nowhere\\sheet.DMM", ResultCode::BadFormat}}) {
    SCOPED_TRACE(utf16ToUtf8(c.path));
    EXPECT_EQ(openMemory(tilesheet(), c.path, file).code, c.code);
  }
  // A .dmm path sends even a packed sheet's bytes to the .dmm reader.
  TempDir dir;
  const auto path = dir.write("packed.dmm", writeDmm(dmmImage()));
  auto opened = openMemory(tilesheet(), pluginPath(path), file);
  ASSERT_EQ(opened.code, ResultCode::Ok);
  EXPECT_EQ(fetchImage(opened, 0).pixels, kDmmPixels);
}

TEST(Tilesheet, FromFileNeedsAFileThatExists) {
  const Bytes head = stored(spanSheet());
  EXPECT_EQ(openMemory(tilesheet(), u"\\nowhere\\sheet.dtx", head, 0).code, ResultCode::BadFormat);
}

// ---- unpacking

TEST(Tilesheet, DeclaredLengthBoundsTheSheet) {
  // Frame 1 points just past the sheet's last byte.
  SpanSheet s;
  s.kind = 1;
  s.frames.push_back({1, 1, {{0, 0, 1}}, plughost::writers::wordBytes({0xFFFF})});
  s.frames.push_back({1, 1, {{0, 0, 1}}, {}, {}, 2});
  const Bytes sheet = writeSpanSheet(s);
  const auto size = static_cast<int32_t>(sheet.size());
  struct Case {
    int32_t declared;
    ResultCode code;
  };
  for (const Case& c : std::initializer_list<Case>{{size, ResultCode::Ok},
                                                   {size + 100, ResultCode::Ok},       // fewer bytes than declared
                                                   {size - 1, ResultCode::BadFormat},  // more bytes than declared
                                                   {0, ResultCode::BadFormat},
                                                   {-1, ResultCode::BadFormat},
                                                   {INT32_MIN, ResultCode::BadFormat}}) {
    SCOPED_TRACE(c.declared);
    auto opened = openPacked(stored(sheet, c.declared), 1);
    ASSERT_EQ(opened.code, c.code);
    if (!opened) continue;
    EXPECT_EQ(fetchImage(opened, 0).pixels, (Bytes{0xF8, 0xFC, 0xF8}));
    // The sheet ends where the stream ended, not at the declared length.
    EXPECT_EQ(fetchImage(opened, 1).code, ResultCode::Failed);
  }
}

TEST(Tilesheet, DamagedStreamsAreRefused) {
  const Bytes good = plughost::writers::packSheet(spanSheet());
  Bytes badTrailer = good, truncated = good, badHead = good;
  badTrailer.back() ^= 0x01;
  truncated.resize(good.size() - 5);
  badHead[4] = 0x79;  // not a deflate stream header
  for (int32_t mode : {0, 1}) {
    for (const Bytes* file : {&badTrailer, &truncated, &badHead}) {
      EXPECT_EQ(openPacked(*file, mode).code, ResultCode::BadFormat);
    }
  }
}

TEST(Tilesheet, HeaderTest) {
  struct Case {
    uint8_t version, kind;
    ResultCode code;
  };
  for (const Case& c : std::initializer_list<Case>{{6, 2, ResultCode::Ok},
                                                   {5, 2, ResultCode::Ok},
                                                   {5, 1, ResultCode::Ok},
                                                   {6, 0, ResultCode::Ok},
                                                   {7, 0, ResultCode::BadFormat},
                                                   {5, 3, ResultCode::BadFormat},
                                                   {4, 1, ResultCode::BadFormat},
                                                   {6, 0xFF, ResultCode::BadFormat}}) {
    SCOPED_TRACE(testing::Message() << int{c.version} << "," << int{c.kind});
    SpanSheet s;  // an empty kind-2 sheet: long enough for every kind
    s.kind = 2;
    Bytes sheet = writeSpanSheet(s);
    sheet[0] = c.version;
    sheet[1] = c.kind;
    EXPECT_EQ(openPacked(stored(sheet), 1).code, c.code);
  }
}

TEST(Tilesheet, FrameCountsAndIndexes) {
  SpanSheet empty;
  auto none = openPacked(stored(writeSpanSheet(empty)), 1);
  ASSERT_EQ(none.code, ResultCode::Ok);
  EXPECT_EQ(none.kind, static_cast<int32_t>(ContentKind::MultiImage));
  ImageInfo info;
  ASSERT_EQ(tilesheet().getImageInfo(none.handle, &info, -1), ResultCode::Ok);
  EXPECT_EQ(info.imageCount, 0);
  EXPECT_EQ(tilesheet().getImageInfo(none.handle, &info, 0), ResultCode::Failed);
  EXPECT_EQ(fetchImage(none, 0).code, ResultCode::Failed);

  auto two = openPacked(stored(spanSheet()), 1);
  ASSERT_EQ(two.code, ResultCode::Ok);
  ImageInfo marked;
  std::memset(&marked, 0xAB, sizeof marked);
  info = marked;
  EXPECT_EQ(tilesheet().getImageInfo(two.handle, &info, -2), ResultCode::Failed);
  EXPECT_EQ(tilesheet().getImageInfo(two.handle, &info, 2), ResultCode::Failed);
  EXPECT_EQ(tilesheet().getImageInfo(two.handle, &info, 1), ResultCode::Ok);
  EXPECT_EQ(std::memcmp(&info, &marked, sizeof info), 0);  // untouched for a frame index
  ASSERT_EQ(tilesheet().getImageInfo(two.handle, &info, -1), ResultCode::Ok);
  EXPECT_EQ(std::memcmp(info.reserved, "\0\0\0\0\0\0\0\0", 8), 0);
  EXPECT_EQ(fetchImage(two, -1).code, ResultCode::Failed);
  EXPECT_EQ(fetchImage(two, 2).code, ResultCode::Failed);
}

// ---- kind 0: the tile reordering and the row length

TEST(Tilesheet, AtlasTilesBecomeOnePlainImage) {
  // Two tiles side by side; the word at row r, column c of tile t is
  // t << 12 | (r & 15) << 8 | c.
  AtlasSheet s;
  s.sheetWidth = 512;
  s.sheetHeight = 256;
  for (uint32_t t = 0; t < 2; ++t) {
    const auto words = tile([t](uint32_t r, uint32_t c) { return t << 12 | (r & 15) << 8 | c; });
    s.tiles.insert(s.tiles.end(), words.begin(), words.end());
  }
  s.frames = {{0, 3, 2, 1}, {256, 0, 2, 2}, {254, 5, 4, 1}};
  auto opened = openPacked(stored(writeAtlasSheet(s)), 1);
  ASSERT_EQ(opened.code, ResultCode::Ok);
  const std::vector<std::vector<uint16_t>> expected = {
      {0x0300, 0x0301},
      {0x1000, 0x1001, 0x1100, 0x1101},  // left = 256: the second stored tile
      {0x05FE, 0x05FF, 0x1500, 0x1501},  // row 5 runs on from the first tile into the second
  };
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto image = fetchImage(opened, i);
    ASSERT_EQ(image.code, ResultCode::Ok);
    EXPECT_EQ(words4444(image.pixels), expected[static_cast<size_t>(i)]);
  }
}

TEST(Tilesheet, AtlasRowLengthIsTheStoredSheetWidth) {
  struct Case {
    const char* what;
    int16_t sheetWidth, sheetHeight;
    std::vector<uint16_t> tiles;
    AtlasRecord frame;
    std::vector<uint16_t> expected;
  };
  const auto plain = tile([](uint32_t r, uint32_t c) { return r << 8 | c; });
  const std::vector<Case> cases = {
      // no tile columns: nothing moves, and the words after the area are read as rows of 4
      {"no tiles", 4, 0x0100, {1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 4, 2}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"no tiles, second row", 4, 0x0100, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 1, 2, 1}, {6, 7}},
      // one tile column but a width of 384: row 1 begins at word 384, row 1 column 128 of the image
      {"width disagrees", 0x0180, 0x0100, plain, {0, 1, 2, 1}, {0x0180, 0x0181}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AtlasSheet s;
    s.sheetWidth = c.sheetWidth;
    s.sheetHeight = c.sheetHeight;
    s.tiles = c.tiles;
    s.frames = {c.frame};
    auto opened = openPacked(stored(writeAtlasSheet(s)), 1);
    ASSERT_EQ(opened.code, ResultCode::Ok);
    const auto image = fetchImage(opened, 0);
    ASSERT_EQ(image.code, ResultCode::Ok);
    EXPECT_EQ(words4444(image.pixels), c.expected);
  }
}

// ---- conversions and palettes

TEST(Tilesheet, PixelConversions) {
  struct Case {
    uint16_t word;
    Bytes rgba, rgb;
  };
  const std::vector<Case> cases = {
      {0xF123, {0x10, 0x20, 0x30, 0xF0}, {0xF0, 0x24, 0x18}},
      {0xFFFF, {0xF0, 0xF0, 0xF0, 0xF0}, {0xF8, 0xFC, 0xF8}},
      {0x0000, {0, 0, 0, 0}, {0, 0, 0}},
      {0x8410, {0x40, 0x10, 0x00, 0x80}, {0x80, 0x80, 0x80}},
      {0xF800, {0x80, 0x00, 0x00, 0xF0}, {0xF8, 0, 0}},
  };
  AtlasSheet atlas;
  atlas.sheetWidth = 256;
  atlas.sheetHeight = 256;
  atlas.tiles.assign(65536, 0);
  SpanSheet spans;
  for (size_t i = 0; i < cases.size(); ++i) {
    atlas.tiles[i] = cases[i].word;
    atlas.frames.push_back({static_cast<int16_t>(i), 0, 1, 1});
    spans.frames.push_back({1, 1, {{0, 0, 1}}, plughost::writers::wordBytes({cases[i].word})});
  }
  auto a = openPacked(stored(writeAtlasSheet(atlas)), 1);
  auto b = openPacked(stored(writeSpanSheet(spans)), 1);
  ASSERT_EQ(a.code, ResultCode::Ok);
  ASSERT_EQ(b.code, ResultCode::Ok);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << std::hex << cases[i].word);
    EXPECT_EQ(fetchImage(a, static_cast<int32_t>(i)).pixels, cases[i].rgba);
    EXPECT_EQ(fetchImage(b, static_cast<int32_t>(i)).pixels, cases[i].rgb);
  }
}

// Every 16-bit word once, in frames that cover a whole 256 x 256 sheet, and
// runs of every length from 1 to 40 at odd places: the pixels are those of
// the conversion rules, one pixel at a time, however the runs are cut.
TEST(Tilesheet, LongRunsConvertLikeSinglePixels) {
  const auto rgba = [](uint16_t w) {
    return Bytes{static_cast<uint8_t>(((w >> 8) & 0x0F) << 4), static_cast<uint8_t>(((w >> 4) & 0x0F) << 4),
                 static_cast<uint8_t>((w & 0x0F) << 4), static_cast<uint8_t>(((w >> 12) & 0x0F) << 4)};
  };
  const auto rgb = [](uint16_t w) {
    return Bytes{static_cast<uint8_t>((w >> 8) & 0xF8), static_cast<uint8_t>((w >> 3) & 0xFC),
                 static_cast<uint8_t>((w << 3) & 0xF8)};
  };
  std::vector<uint16_t> words(65536);
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(i * 40503);  // each word once
  const auto converted = [&](size_t first, size_t count, const auto& rule) {
    Bytes out;
    for (size_t i = first; i < first + count; ++i) {
      const Bytes px = rule(words[i]);
      out.insert(out.end(), px.begin(), px.end());
    }
    return out;
  };

  AtlasSheet atlas;
  atlas.sheetWidth = 256;
  atlas.sheetHeight = 256;
  atlas.tiles = words;  // one tile: stored order is the plain image
  atlas.frames.push_back({0, 0, 256, 256});
  SpanSheet spans;
  spans.frames.push_back(plughost::writers::rowSpanFrame(256, 256, plughost::writers::wordBytes(words)));
  for (int16_t n = 1; n <= 40; ++n) {
    atlas.frames.push_back({n, static_cast<int16_t>(3 * n), n, 1});
    const size_t first = 1000u * static_cast<size_t>(n) + 1;
    spans.frames.push_back(plughost::writers::rowSpanFrame(
        n, 1,
        plughost::writers::wordBytes({words.begin() + static_cast<std::ptrdiff_t>(first),
                                      words.begin() + static_cast<std::ptrdiff_t>(first + n)})));
  }
  auto a = openPacked(stored(writeAtlasSheet(atlas)), 1);
  auto b = openPacked(stored(writeSpanSheet(spans)), 1);
  ASSERT_EQ(a.code, ResultCode::Ok);
  ASSERT_EQ(b.code, ResultCode::Ok);
  EXPECT_EQ(fetchImage(a, 0).pixels, converted(0, words.size(), rgba));
  EXPECT_EQ(fetchImage(b, 0).pixels, converted(0, words.size(), rgb));
  for (int32_t n = 1; n <= 40; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(fetchImage(a, n).pixels, converted(size_t{3} * n * 256 + n, n, rgba));
    EXPECT_EQ(fetchImage(b, n).pixels, converted(1000u * n + 1, n, rgb));
  }
}

TEST(Tilesheet, IndexedPaletteWords) {
  SpanSheet s;
  s.kind = 2;
  s.palette[0] = 0xFFFF;
  s.palette[1] = 0xF800;
  s.palette[2] = 0x07E0;
  s.palette[3] = 0x001F;
  s.palette[255] = 0x8410;
  s.frames.push_back({1, 1, {}, {}});
  auto opened = openPacked(stored(writeSpanSheet(s)), 1);
  ASSERT_EQ(opened.code, ResultCode::Ok);
  const auto first = fetchImage(opened, 0), again = fetchImage(opened, 0);
  ASSERT_EQ(first.code, ResultCode::Ok);
  ASSERT_EQ(first.palette.size(), 1024u);
  const Bytes head(first.palette.begin(), first.palette.begin() + 16);
  EXPECT_EQ(head, (Bytes{0, 0xF8, 0xFC, 0xF8, 0, 0xF8, 0, 0, 0, 0, 0xFC, 0, 0, 0, 0, 0xF8}));
  EXPECT_EQ(Bytes(first.palette.end() - 4, first.palette.end()), (Bytes{0, 0x80, 0x80, 0x80}));
  for (size_t k = 0; k < 256; ++k) EXPECT_EQ(first.palette[4 * k], 0) << k;
  EXPECT_EQ(first.pixels, Bytes{0});
  EXPECT_EQ(again.palette, first.palette);  // a new block on every call, with the same content
}

// ---- placement: pixels outside the frame are skipped, the source runs on

TEST(Tilesheet, SpansOutsideTheFrameAreSkipped) {
  // A 2 x 2 frame; A..H are the pixels in the order the spans take them.
  const std::vector<uint16_t> words = {0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008};
  const std::vector<SheetSpan> spans = {
      {-1, 0, 2},  // A left of the frame, B at (0, 0)
      {0, -1, 1},  // C above the frame
      {1, 0, 3},   // D at (1, 0); E and F right of the frame, not in the next row
      {0, 2, 1},   // G below the frame
      {1, 1, 1},   // H at (1, 1)
  };
  SpanSheet s;
  s.kind = 2;
  Bytes indices;
  for (uint16_t w : words) indices.push_back(static_cast<uint8_t>(w));
  s.frames.push_back({2, 2, spans, indices});
  auto indexed = openPacked(stored(writeSpanSheet(s)), 1);
  ASSERT_EQ(indexed.code, ResultCode::Ok);
  EXPECT_EQ(fetchImage(indexed, 0).pixels, (Bytes{2, 4, 0, 8}));

  // The same spans inline in a .dmm body (5-6-5 blue values 1 to 8).
  DmmImage d;
  d.width = 2;
  d.height = 2;
  size_t next = 0;
  for (const SheetSpan& span : spans) {
    DmmSpan inlineSpan{span.x, span.y, {}, {}};
    for (uint32_t j = 0; j < span.count; ++j) inlineSpan.pixels.push_back(words[next++]);
    d.spans.push_back(inlineSpan);
  }
  auto dmm = openDmmFile(writeDmm(d));
  ASSERT_EQ(dmm.code, ResultCode::Ok);
  EXPECT_EQ(fetchImage(dmm, 0).pixels, (Bytes{0, 0, 0x10, 0, 0, 0x20, 0, 0, 0, 0, 0, 0x40}));
}

TEST(Tilesheet, WholeFramesWrittenRowByRow) {
  Bytes indices(15);
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i + 1);
  SpanSheet s;
  s.kind = 2;
  s.frames.push_back(plughost::writers::rowSpanFrame(5, 3, indices));
  auto sheet = openPacked(stored(writeSpanSheet(s)), 1);
  ASSERT_EQ(sheet.code, ResultCode::Ok);
  EXPECT_EQ(fetchImage(sheet, 0).pixels, indices);

  auto dmm = openDmmFile(writeDmm(plughost::writers::rowSpanDmm(2, 2, {0xFFFF, 0x8410, 0xF800, 0x0000})));
  ASSERT_EQ(dmm.code, ResultCode::Ok);
  EXPECT_EQ(fetchImage(dmm, 0).pixels, (Bytes{0xF8, 0xFC, 0xF8, 0x80, 0x80, 0x80, 0xF8, 0, 0, 0, 0, 0}));
}

// ---- .dmm files

TEST(Tilesheet, DmmPrefixAndLeadBytes) {
  struct Case {
    const char* what;
    uint8_t prefixCount, lead0, lead1;
    ResultCode code;
  };
  for (const Case& c : std::initializer_list<Case>{{"no prefix: body at 1", 0, 0, 0, ResultCode::Ok},
                                                   {"two entries", 2, 0, 0, ResultCode::Ok},
                                                   {"127 entries", 127, 0, 0, ResultCode::Ok},
                                                   {"lead 1, 0", 0, 1, 0, ResultCode::Ok},
                                                   {"lead 0, 7", 0, 0, 7, ResultCode::Ok},
                                                   {"lead 1, 1", 0, 1, 1, ResultCode::BadFormat},
                                                   {"prefix count 0x80", 0x80, 0, 0, ResultCode::BadFormat},
                                                   {"prefix count 0xFF", 0xFF, 0, 0, ResultCode::BadFormat}}) {
    SCOPED_TRACE(c.what);
    DmmImage d = dmmImage();
    d.prefixCount = c.prefixCount;
    d.lead0 = c.lead0;
    d.lead1 = c.lead1;
    auto opened = openDmmFile(writeDmm(d));
    ASSERT_EQ(opened.code, c.code);
    if (opened) {
      EXPECT_EQ(fetchImage(opened, 0).pixels, kDmmPixels);
    }
  }
}

TEST(Tilesheet, DmmBodyMustHoldItsHead) {
  DmmImage d;
  d.prefixCount = 2;
  const Bytes file = writeDmm(d);  // 1 + 148 + 18 bytes, no spans
  ASSERT_EQ(file.size(), 167u);
  auto whole = openDmmFile(file);
  ASSERT_EQ(whole.code, ResultCode::Ok);
  const auto image = fetchImage(whole, 0);
  EXPECT_EQ(image.code, ResultCode::Ok);
  EXPECT_EQ(image.header.pixelBytes, 0);

  EXPECT_EQ(openDmmFile(Bytes(file.begin(), file.end() - 1)).code, ResultCode::BadFormat);  // 17-byte body
  Bytes pastTheEnd = file;
  pastTheEnd[0] = 3;  // the body would begin at 223, beyond the file
  EXPECT_EQ(openDmmFile(pastTheEnd).code, ResultCode::BadFormat);
  EXPECT_EQ(openDmmFile(Bytes{0}).code, ResultCode::BadFormat);
  EXPECT_EQ(openDmmFile(Bytes{}).code, ResultCode::BadFormat);
}

TEST(Tilesheet, DmmCoordinateLimit) {
  struct Case {
    int32_t x, y;
    ResultCode code;
  };
  for (const Case& c : std::initializer_list<Case>{{65535, 0, ResultCode::Ok},
                                                   {0, 65535, ResultCode::Ok},
                                                   {-70000, 0, ResultCode::Ok},
                                                   {65536, 0, ResultCode::Failed},
                                                   {0, 65536, ResultCode::Failed},
                                                   {INT32_MAX, 0, ResultCode::Failed}}) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    DmmImage d;
    d.width = 1;
    d.height = 1;
    d.spans = {{0, 0, {}, {0xFFFF}}, {c.x, c.y, {}, {0x1234}}};
    auto opened = openDmmFile(writeDmm(d));
    ASSERT_EQ(opened.code, ResultCode::Ok);
    const auto before = resourceCounts();
    ImageHeader header{};
    ImageBuffers buffers{reinterpret_cast<HGLOBAL>(uintptr_t{0x1234}), nullptr};
    ASSERT_EQ(tilesheet().getImage(opened.handle, &header, &buffers, 0), c.code);
    if (c.code == ResultCode::Ok) {
      HostBlock pixels(buffers.pixels);
      EXPECT_EQ(pixels.copy(), (Bytes{0xF8, 0xFC, 0xF8}));  // the second span lies outside the frame
    } else {
      EXPECT_EQ(buffers.pixels, nullptr);
      EXPECT_EQ(resourceCounts(), before);  // no block left behind
    }
  }
}

// ---- malformed input: codes, never a read or write outside a buffer

Bytes withFrameCount(Bytes sheet, int32_t n) {
  plughost::writers::setU32(sheet, 2, static_cast<uint32_t>(n));
  return sheet;
}

TEST(Tilesheet, MalformedSheetsAreRefusedByOpen) {
  AtlasSheet oneTile;
  oneTile.sheetWidth = 256;
  oneTile.sheetHeight = 256;
  oneTile.tiles.assign(65536, 0x1234);
  oneTile.frames = {{0, 0, 1, 1}};
  const Bytes atlas = writeAtlasSheet(oneTile);
  AtlasSheet huge;  // 127 x 127 tiles claimed, none there
  huge.sheetWidth = 0x7F00;
  huge.sheetHeight = 0x7F00;

  SpanSheet wrap;  // 30 + 12 x 0x15555556 wraps to 38 in 32 bits
  wrap.frames.push_back({1, 1, {}, {}, 0x15555556});
  wrap.frames.push_back({1, 1, {}, {}});
  wrap.trailing = Bytes(64, 0);
  SpanSheet spans;
  spans.frames.push_back({1, 1, {{0, 0, 1}}, plughost::writers::wordBytes({1})});
  const Bytes span = writeSpanSheet(spans);  // 6 + 42 + 4 + 2 bytes
  SpanSheet indexed;
  indexed.kind = 2;
  const Bytes emptyIndexed = writeSpanSheet(indexed);

  struct Case {
    const char* what;
    Bytes sheet;
  };
  const std::vector<Case> cases = {
      {"shorter than the header", {6, 1, 0, 0, 0}},
      {"negative frame count", withFrameCount(span, -1)},
      {"kind 0: area one byte short", Bytes(atlas.begin(), atlas.end() - 1)},
      {"kind 0: no dimensions", Bytes(atlas.begin(), atlas.begin() + 6 + 40 + 7)},
      {"kind 0: records beyond the sheet", withFrameCount(atlas, 4000)},
      {"kind 0: frame count 2^31 - 1", withFrameCount(atlas, INT32_MAX)},
      {"kind 0: tile area beyond the sheet", writeAtlasSheet(huge)},
      {"kind 1: record beyond the sheet", withFrameCount(span, 2)},
      {"kind 1: spans beyond the sheet", Bytes(span.begin(), span.begin() + 6 + 41)},
      {"kind 1: span count wraps", writeSpanSheet(wrap)},
      {"kind 1: frame count 2^31 - 1", withFrameCount(span, INT32_MAX)},
      {"kind 2: shorter than the palette", Bytes(emptyIndexed.begin(), emptyIndexed.begin() + 517)},
      {"kind 2: record beyond the sheet", withFrameCount(emptyIndexed, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = resourceCounts();
    Bytes file = stored(c.sheet);
    file.resize(std::max<size_t>(file.size(), 24), 0);  // uncompress reads nothing after the stream's end
    EXPECT_EQ(openPacked(file, 0).code, ResultCode::BadFormat);
    EXPECT_EQ(openPacked(file, 1).code, ResultCode::BadFormat);
    EXPECT_EQ(resourceCounts(), before);
  }
  // Span records that end exactly at the sheet's end are fine: nothing reads the 4 bytes after them.
  EXPECT_EQ(openPacked(stored(Bytes(span.begin(), span.begin() + 6 + 42)), 1).code, ResultCode::Ok);
}

TEST(Tilesheet, MalformedFramesFailInGetImage) {
  AtlasSheet atlas;
  atlas.sheetWidth = 256;
  atlas.sheetHeight = 256;
  atlas.tiles.assign(65536, 0x1234);
  atlas.frames = {
      {0, 255, 1, 2},        // the second row lies below the area's end
      {0, -1, 1, 1},         // before the sheet's first byte
      {0, 0, -1, 1},         // negative width
      {0, 0, 1, -1},         // negative height
      {0, 0, 32767, 32767},  // 32767 x 32767 x 4 does not fit 31 bits
      {255, 255, 1, 1},      // the area's last word: fine
      {-27, 0, 1, 1},        // before the area but inside the sheet: read as it stands
      {0, 256, 0, 5},        // no pixel read
  };
  auto a = openPacked(stored(writeAtlasSheet(atlas)), 1);
  ASSERT_EQ(a.code, ResultCode::Ok);

  SpanSheet spans;
  spans.frames = {
      {1, 1, {{0, 0, 1}}, plughost::writers::wordBytes({0xFFFF}), {}, 4},  // its pixel begins past the data
      {1, 1, {{0, 0, 3}}, {}},                                             // three pixels, one in the data
      {65536, 65536, {}, {}},                                              // too large
      {-1, 0, {}, {}},                                                     // negative width
      {1, 1, {{0, 0, 0}}, {}, {}, UINT32_MAX},                             // no pixel read
  };
  spans.trailing = plughost::writers::wordBytes({0x8410});
  auto b = openPacked(stored(writeSpanSheet(spans)), 1);
  ASSERT_EQ(b.code, ResultCode::Ok);

  DmmImage dmm;
  dmm.width = 1;
  dmm.height = 1;
  dmm.spans = {{0, 0, 5, {0xFFFF}}};  // five pixels declared, one there
  auto c = openDmmFile(writeDmm(dmm));
  ASSERT_EQ(c.code, ResultCode::Ok);
  DmmImage missing = dmm;
  missing.spans = {{0, 0, {}, {0xFFFF}}};
  missing.spanCount = 2;  // the second span header is not there
  auto d = openDmmFile(writeDmm(missing));
  ASSERT_EQ(d.code, ResultCode::Ok);
  DmmImage large = dmm;
  large.width = 0x10000;
  large.height = 0x10000;
  auto e = openDmmFile(writeDmm(large));
  ASSERT_EQ(e.code, ResultCode::Ok);

  struct Case {
    const Opened* opened;
    int32_t index;
    ResultCode code;
  };
  for (const Case& k : std::initializer_list<Case>{{&a, 0, ResultCode::Failed},
                                                   {&a, 1, ResultCode::Failed},
                                                   {&a, 2, ResultCode::Failed},
                                                   {&a, 3, ResultCode::Failed},
                                                   {&a, 4, ResultCode::Failed},
                                                   {&a, 5, ResultCode::Ok},
                                                   {&a, 6, ResultCode::Ok},
                                                   {&a, 7, ResultCode::Ok},
                                                   {&b, 0, ResultCode::Failed},
                                                   {&b, 1, ResultCode::Failed},
                                                   {&b, 2, ResultCode::Failed},
                                                   {&b, 3, ResultCode::Failed},
                                                   {&b, 4, ResultCode::Ok},
                                                   {&c, 0, ResultCode::Failed},
                                                   {&d, 0, ResultCode::Failed},
                                                   {&e, 0, ResultCode::Failed}}) {
    SCOPED_TRACE(testing::Message() << (k.opened == &a   ? "atlas"
                                        : k.opened == &b ? "spans"
                                                         : "dmm")
                                    << " frame " << k.index);
    const auto before = resourceCounts();
    const auto image = fetchImage(*k.opened, k.index);
    EXPECT_EQ(image.code, k.code);
    EXPECT_EQ(resourceCounts(), before);
  }
  EXPECT_EQ(fetchImage(a, 5).pixels, (Bytes{0x20, 0x30, 0x40, 0x10}));
}

// ---- failures of the system calls (our Win32 layer only)

#ifdef ORVA_HAS_WINAPI_TESTING
struct FaultGuard {
  ~FaultGuard() { WinapiResetFaults(); }
};

TEST(Tilesheet, SystemFailuresLeaveNothingBehind) {
  TempDir dir;
  const auto packed = dir.write("sheet.dtx", stored(indexedSheet()));
  const auto dmm = dir.write("picture.dmm", writeDmm(dmmImage()));
  struct Case {
    const char* what;
    std::filesystem::path path;
    WinapiFault fault;
    long nth;
  };
  for (const Case& c : std::initializer_list<Case>{{"packed: open", packed, WinapiFaultCreateFile, 1},
                                                   {"packed: declared length", packed, WinapiFaultReadFile, 1},
                                                   {"packed: stream", packed, WinapiFaultReadFile, 2},
                                                   {"dmm: open", dmm, WinapiFaultCreateFile, 1},
                                                   {"dmm: prefix count", dmm, WinapiFaultReadFile, 1},
                                                   {"dmm: seek", dmm, WinapiFaultSetFilePointer, 1},
                                                   {"dmm: body", dmm, WinapiFaultReadFile, 2}}) {
    SCOPED_TRACE(c.what);
    FaultGuard guard;
    const auto before = resourceCounts();
    WinapiFailNth(c.fault, c.nth);
    EXPECT_EQ(openFile(tilesheet(), c.path).code, ResultCode::BadFormat);
    EXPECT_TRUE(WinapiFaultFired(c.fault));
    EXPECT_EQ(resourceCounts(), before);
  }

  // A block that cannot be had: the pixels, then the palette.
  auto opened = openFile(tilesheet(), packed);
  ASSERT_EQ(opened.code, ResultCode::Ok);
  for (long nth : {1L, 2L}) {
    SCOPED_TRACE(nth);
    FaultGuard guard;
    const auto before = resourceCounts();
    WinapiFailNth(WinapiFaultGlobalAlloc, nth);
    ImageHeader header{};
    ImageBuffers buffers{};
    EXPECT_EQ(tilesheet().getImage(opened.handle, &header, &buffers, 0), ResultCode::Failed);
    EXPECT_TRUE(WinapiFaultFired(WinapiFaultGlobalAlloc));
    EXPECT_EQ(resourceCounts(), before);
    EXPECT_EQ(header.width, 0);  // nothing written
  }
}
#endif

// The address space this process holds: mapped pages natively, committed
// pages under Windows (where a heap block is committed memory).
uint64_t heldBytes() {
#ifdef _WIN32
  uint64_t committed = 0;
  MEMORY_BASIC_INFORMATION region;
  for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
       at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT) committed += region.RegionSize;
  }
  return committed;
#else
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
#endif
}

// A 24-byte file that declares 2^31 - 1 bytes for a 9-byte sheet: it opens in
// both widths and holds about what the sheet holds, not what it declares.
TEST(Tilesheet, DeclaredLengthIsNotWhatIsHeld) {
  const Bytes file = stored(Bytes{6, 1, 0, 0, 0, 0, 0, 0, 0}, INT32_MAX);
  ASSERT_EQ(file.size(), 24u);
  for (int32_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    const auto path = dir.write("huge.dtx", file);
    const auto open = [&] {
      return mode == 0 ? openFile(tilesheet(), path) : openMemory(tilesheet(), u"\\games\\huge.dtx", file);
    };
    ASSERT_EQ(open().code, ResultCode::Ok);  // what the system sets up at a first file open is not counted
    const auto before = resourceCounts();
    const uint64_t held = heldBytes();
    {
      auto opened = open();
      ASSERT_EQ(opened.code, ResultCode::Ok);
      const uint64_t extra = heldBytes() - std::min(held, heldBytes());
      RecordProperty(mode == 0 ? "extraBytesFromFile" : "extraBytesFromMemory", std::to_string(extra));
      EXPECT_LE(extra, uint64_t{1} << 20) << "bytes held while the sheet is open";
      ImageInfo info;
      ASSERT_EQ(tilesheet().getImageInfo(opened.handle, &info, -1), ResultCode::Ok);
      EXPECT_EQ(info.imageCount, 0);
    }
    EXPECT_EQ(resourceCounts(), before);
  }
}

#ifndef _WIN32
// The peak of resident memory (VmHWM), which resetResidentPeak sets back to
// what is resident now; false where the system does not allow it.
uint64_t residentKib(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::stoull(line.substr(std::strlen(field)));
  return 0;
}
bool resetResidentPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return bool(clear);
}
#endif

// Files of almost 2 GiB whose bytes after a small head are a hole: a sheet
// or a .dmm image followed by the hole, and the hole after a head or alone.
// Each is read only as far as it unpacks or its spans reach: the same answer
// in both widths (a 32-bit plugin cannot hold such a file), and natively a
// peak of resident memory far below the file's size.
TEST(Tilesheet, LargeFilesAreReadOnlyAsFarAsTheyReach) {
  constexpr uintmax_t kLarge = (uintmax_t{1} << 31) - (uintmax_t{1} << 16);
  struct Case {
    const char* what;
    const char* name;
    Bytes head;
    ResultCode code;
    std::optional<Bytes> pixels;
  };
  const std::vector<Case> cases = {
      {"a packed sheet, then the hole", "sheet.dtx", plughost::writers::packSheet(spanSheet()), ResultCode::Ok,
       kSpanPixels},
      {"a declared length, then the hole", "sheet.dtx", {0, 0, 0, 1}, ResultCode::BadFormat, {}},
      {"the hole named .dtx", "sheet.dtx", {}, ResultCode::BadFormat, {}},
      {"a .dmm image, then the hole", "picture.dmm", writeDmm(dmmImage()), ResultCode::Ok, kDmmPixels},
      {"the hole named .dmm: an empty image", "picture.dmm", {}, ResultCode::Ok, Bytes{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto path = dir.write(c.name, c.head);
    std::filesystem::resize_file(path, kLarge);
#ifndef _WIN32
    const bool measured = resetResidentPeak();
    const uint64_t before = residentKib("VmRSS:");
#endif
    auto opened = openMemory(tilesheet(), pluginPath(path), c.head, 0);  // the head as a host passes it
    ASSERT_EQ(opened.code, c.code);
#ifndef _WIN32
    if (measured) {
      const uint64_t peak = residentKib("VmHWM:");
      RecordProperty(std::string("peakKib ") + c.what, std::to_string(peak - std::min(peak, before)));
      EXPECT_LE(peak - std::min(peak, before), uint64_t{32} << 10) << "KiB more resident at the peak of Open";
    }
#endif
    if (c.pixels) {
      const auto image = fetchImage(opened, 0);
      EXPECT_EQ(image.code, ResultCode::Ok);
      EXPECT_EQ(image.header.pixelBytes, static_cast<int32_t>(c.pixels->size()));
      if (!c.pixels->empty()) {
        EXPECT_EQ(image.pixels, *c.pixels);
      }
    }
  }
}

}  // namespace
