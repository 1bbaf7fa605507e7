#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "bitmap_writer.h"
#include "test_support.h"

namespace {

const Plugin& dibimage() { return plugin("dibimage"); }
// Goes with borrowed content. No file is expected there, so an Ok shows that the plugin took its
// bytes from the buffer.
const std::u16string kMemoryPath = u"\\nowhere\\image.bmp";

// A copy whose allocation is exactly its size, so that the sanitizers see a
// read one byte past the end of borrowed content.
Bytes exact(const Bytes& bytes) { return Bytes(bytes.begin(), bytes.end()); }

// Since 37 is odd, i * 37 runs through all 256 byte values before it repeats; the i >> 3 term
// shifts the next round, so bytes 256 apart differ by 32. With seed 5 the bytes at 0, 1 and 8 are
// 5, 42 and 46. Rows that are swapped or displaced therefore show up.
Bytes pattern(size_t n, uint8_t seed) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + i * 37 + (i >> 3));
  return out;
}

std::vector<plughost::writers::Rgb> testColours(size_t n) {
  std::vector<plughost::writers::Rgb> colours(n);
  for (size_t i = 0; i < n; ++i)
    colours[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7 + 3)};
  return colours;
}

plughost::writers::Bitmap bitmap24(int32_t width, int32_t height) {
  plughost::writers::Bitmap b;
  b.width = width;
  b.height = height;
  b.pixels = pattern(static_cast<size_t>(width) * height * 3, 5);
  return b;
}

plughost::writers::Bitmap bitmap8(int32_t width, int32_t height, size_t colours = 16) {
  plughost::writers::Bitmap b;
  b.width = width;
  b.height = height;
  b.bitsPerPixel = 8;
  b.colours = testColours(colours);
  b.pixels = pattern(static_cast<size_t>(width) * height, 1);
  for (uint8_t& p : b.pixels) p = static_cast<uint8_t>(p % colours);
  return b;
}

// The header as the plugin writes it, its extras set to what a host may leave there.
ImageHeader hostHeader() {
  ImageHeader h;
  // A 32-bit field the plugin leaves alone reads 0x55555555, the value the refusal tests look for.
  std::memset(&h, 0x55, sizeof h);
  return h;
}

// After an Ok the handles in buffers are stale, because rawImage has freed the blocks by then.
// Only code and header are of use to the caller.
struct RawImage {
  ResultCode code;
  ImageHeader header;
  ImageBuffers buffers;
};
// GetImage with the blocks freed again; for the calls that are expected to fail.
RawImage rawImage(const Opened& opened, int32_t index = 0) {
  RawImage r{ResultCode::Failed, hostHeader(), {}};
  r.code = opened.plugin->getImage(opened.handle, &r.header, &r.buffers, index);
  if (r.code == ResultCode::Ok) {
    // The two owners free their blocks at the end of this scope. After any other result nothing is
    // freed here, so a block left behind by a failed call still shows in the resource counts.
    HostBlock pixels(r.buffers.pixels), palette(r.buffers.palette);
  }
  return r;
}

// Without a count to start from, nothing is checked. Take the count directly before the call under
// test: whatever an opened image holds must be in both counts.
void expectNoLeaks(const std::optional<ResourceCounts>& before) {
  if (before) {
    EXPECT_EQ(resourceCounts(), before);
  }
}

// The header tests of Open, in both modes: a refusal comes before the file
// is opened (its path does not exist), and leaves the out arguments alone.
TEST(DibimageOpen, RefusesHeads) {
  const Bytes valid = plughost::writers::writeBitmap(bitmap24(2, 2));
  struct Case {
    std::string name;
    std::function<void(Bytes&)> change;
    std::optional<int32_t> size;
  };
  const std::vector<Case> cases = {
      {"31-byte head", {}, 31},
      {"32-byte head", {}, 32},
      {"37-byte head", {}, 37},
      {"negative size", {}, -1},
      {"zero size", {}, 0},
      {"no BM", [](Bytes& b) { b[1] = 'A'; }, {}},
      {"MB", [](Bytes& b) { std::swap(b[0], b[1]); }, {}},
      {"core header (12)", [](Bytes& b) { plughost::writers::setU32(b, 14, 12); }, {}},
      {"header of 124 bytes", [](Bytes& b) { plughost::writers::setU32(b, 14, 124); }, {}},
      {"run-length coded", [](Bytes& b) { plughost::writers::setU32(b, 30, 1); }, {}},
      {"bit fields", [](Bytes& b) { plughost::writers::setU32(b, 30, 3); }, {}},
      {"compression in the high byte", [](Bytes& b) { plughost::writers::setU32(b, 30, 0x01000000); }, {}},
      {"image size set", [](Bytes& b) { plughost::writers::setU32(b, 34, 16); }, {}},
      {"image size in the high byte", [](Bytes& b) { plughost::writers::setU32(b, 34, 0x80000000); }, {}},
  };
  for (const Case& c : cases) {
    for (int32_t mode : {0, 1}) {
      SCOPED_TRACE(c.name + ", mode " + std::to_string(mode));
      Bytes head = valid;
      if (c.change) c.change(head);
      const int32_t size = c.size.value_or(static_cast<int32_t>(head.size()));
      if (size >= 0) head.resize(static_cast<size_t>(size));
      head = exact(head);
      const auto before = resourceCounts();
      PluginHandle handle = reinterpret_cast<PluginHandle>(uintptr_t{0x1234});
      int32_t kind = 77;
      EXPECT_EQ(dibimage().open(&handle, &kind, mode, asWide(kMemoryPath), head.data(), size), ResultCode::BadFormat);
      EXPECT_EQ(handle, reinterpret_cast<PluginHandle>(uintptr_t{0x1234}));
      EXPECT_EQ(kind, 77);
      expectNoLeaks(before);
    }
  }
}

// Bit 0 of the mode says where the content is: clear reads the file at the
// path, set borrows the buffer. The file and the buffer hold different images.
TEST(DibimageOpen, ModeBitZeroChoosesFileOrBuffer) {
  TempDir dir;
  const plughost::writers::Bitmap inFile = bitmap24(3, 2);
  plughost::writers::Bitmap inBuffer = bitmap24(3, 2);
  inBuffer.pixels = pattern(18, 200);
  const auto path = dir.write("a.bmp", plughost::writers::writeBitmap(inFile));
  for (int32_t mode : {0, 1, 2, 3, -2, -1}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Bytes buffer = plughost::writers::writeBitmap(inBuffer);
    const auto opened = openMemory(dibimage(), pluginPath(path), buffer, mode);
    ASSERT_EQ(opened.code, ResultCode::Ok);
    EXPECT_EQ(opened.kind, static_cast<int32_t>(ContentKind::SingleImage));
    const bool fromFile = (mode & 1) == 0;
    EXPECT_EQ(fetchImage(opened, 0).pixels, fromFile ? inFile.pixels : inBuffer.pixels);
    // A borrowed buffer is read again by every GetImage; a file is read once, in Open.
    buffer[54] ^= 0xFF;
    Bytes expected = fromFile ? inFile.pixels : inBuffer.pixels;
    if (!fromFile) expected[(1 * 3 + 0) * 3 + 2] ^= 0xFF;  // byte 54: blue of the bottom row's first pixel
    EXPECT_EQ(fetchImage(opened, 0).pixels, expected);
  }
}

TEST(DibimageOpen, FileModeReadsBeyondAShortHead) {
  TempDir dir;
  const plughost::writers::Bitmap b = bitmap8(5, 4);
  const auto path = dir.write("a.bmp", plughost::writers::writeBitmap(b));
  const auto opened = openFile(dibimage(), path, 0, 38);
  ASSERT_EQ(opened.code, ResultCode::Ok);
  const auto image = fetchImage(opened, 0);
  ASSERT_EQ(image.code, ResultCode::Ok);
  EXPECT_EQ(image.pixels, b.pixels);
}

TEST(DibimageOpen, FileThatCannotBeReadFails) {
  TempDir dir;
  const Bytes bytes = plughost::writers::writeBitmap(bitmap24(2, 2));
  const auto missing = openMemory(dibimage(), pluginPath(dir.path() / "missing.bmp"), bytes, 0);
  EXPECT_EQ(missing.code, ResultCode::Failed);
#ifdef ORVA_HAS_WINAPI_TESTING
  const auto path = dir.write("a.bmp", bytes);
  for (WinapiFault fault : {WinapiFaultCreateFile, WinapiFaultReadFile}) {
    SCOPED_TRACE(fault);
    const auto before = resourceCounts();
    WinapiFailNth(fault, 1);
    const auto opened = openFile(dibimage(), path);
    EXPECT_TRUE(WinapiFaultFired(fault));
    WinapiResetFaults();
    EXPECT_EQ(opened.code, ResultCode::Failed);
    expectNoLeaks(before);
  }
#endif
}

// Depths other than 8 and 24 open, and GetImage refuses them after it has
// written width and height.
TEST(DibimageImage, RefusesOtherDepthsAfterWritingTheSize) {
  for (uint16_t bits : {1, 4, 16, 32}) {
    SCOPED_TRACE(bits);
    plughost::writers::Bitmap b;
    b.width = 5;
    b.height = 3;
    b.bitsPerPixel = bits;
    b.rawRows = Bytes(plughost::writers::bitmapStride(5, bits) * 3, 0x11);
    if (bits <= 4) b.colours = testColours(1u << bits);
    const Bytes bytes = plughost::writers::writeBitmap(b);
    const auto opened = openMemory(dibimage(), kMemoryPath, bytes);
    ASSERT_EQ(opened.code, ResultCode::Ok);
    const auto before = resourceCounts();
    const auto image = rawImage(opened);
    EXPECT_EQ(image.code, ResultCode::BadFormat);
    EXPECT_EQ(image.header.width, 5);
    EXPECT_EQ(image.header.height, 3);
    EXPECT_EQ(image.header.pixelBytes, 0x55555555);  // nothing else written
    expectNoLeaks(before);
  }
}

// An 8-bit 3 x 2 bitmap, two colours, rows stored bottom row first with one
// fill byte each.
constexpr uint8_t kThreeByTwo[] = {
    'B',  'M',  70,   0,    0,    0,    0,    0,    0, 0, 62, 0, 0, 0,        // file header: size 70, rows at 62
    40,   0,    0,    0,    3,    0,    0,    0,    2, 0, 0,  0, 1, 0, 8, 0,  // 40-byte header, 3 x 2, 1 plane, 8 bits
    0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0,  0, 0, 0, 0, 0,  // no compression, image size 0
    2,    0,    0,    0,    0,    0,    0,    0,                              // 2 colours
    0x30, 0x20, 0x10, 0,    0x03, 0x02, 0x01, 0,                              // colour table: blue, green, red, unused
    0,    1,    0,    0xEE, 1,    1,    0,    0xEE,                           // bottom row, then top row
};
// Ties the array to the size of 70 in its own file header, so an edit that adds or drops a byte
// does not compile.
static_assert(sizeof kThreeByTwo == 70);

TEST(DibimageImage, EightBitExample) {
  const Bytes bytes(std::begin(kThreeByTwo), std::end(kThreeByTwo));
  const auto opened = openMemory(dibimage(), kMemoryPath, bytes);
  ASSERT_EQ(opened.code, ResultCode::Ok);
  const auto image = fetchImage(opened, 0);
  ASSERT_EQ(image.code, ResultCode::Ok);
  EXPECT_EQ(image.header.width, 3);
  EXPECT_EQ(image.header.height, 2);
  EXPECT_EQ(image.header.pixelBytes, 6);
  EXPECT_EQ(image.header.colourType, static_cast<int32_t>(ColourType::Indexed));
  EXPECT_EQ(image.header.bitsPerPixel, 8);
  EXPECT_EQ(image.header.paletteEntries, 2);
  // The top row, stored second as 1, 1, 0, comes first, and the fill byte 0xEE of each row is
  // gone.
  EXPECT_EQ(image.pixels, (Bytes{1, 1, 0, 0, 1, 0}));
  ASSERT_EQ(image.palette.size(), kPaletteBytes);
  // Each table entry is turned round and gets 255 in front: 0x30, 0x20, 0x10 becomes 255, 0x10,
  // 0x20, 0x30.
  EXPECT_EQ(Bytes(image.palette.begin(), image.palette.begin() + 8), (Bytes{255, 0x10, 0x20, 0x30, 255, 1, 2, 3}));
  // The palette block has its full size even for two colours, and the entries not in use are 0.
  EXPECT_EQ(Bytes(image.palette.begin() + 8, image.palette.end()), Bytes(kPaletteBytes - 8, 0));
}

// 24-bit rows as stored (blue, green, red, then fill to 4 bytes) and the
// pixel block they yield.
TEST(DibimageImage, TwentyFourBitExamples) {
  struct Case {
    int32_t width, height;
    Bytes stored, pixels;
    bool topDown = false;  // a negative height field: the first stored row is the top row
  };
  const std::vector<Case> cases = {
      {1, 1, {0x10, 0x20, 0x30, 0xEE}, {0x30, 0x20, 0x10}},
      {2, 1, {1, 2, 3, 4, 5, 6, 0xEE, 0xEE}, {3, 2, 1, 6, 5, 4}},
      {3,
       2,
       {11, 12, 13, 14, 15, 16, 17, 18, 19, 0xEE, 0xEE, 0xEE, 21, 22, 23, 24, 25, 26, 27, 28, 29, 0xEE, 0xEE, 0xEE},
       {23, 22, 21, 26, 25, 24, 29, 28, 27, 13, 12, 11, 16, 15, 14, 19, 18, 17}},
      {3,
       2,
       {11, 12, 13, 14, 15, 16, 17, 18, 19, 0xEE, 0xEE, 0xEE, 21, 22, 23, 24, 25, 26, 27, 28, 29, 0xEE, 0xEE, 0xEE},
       {13, 12, 11, 16, 15, 14, 19, 18, 17, 23, 22, 21, 26, 25, 24, 29, 28, 27},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.topDown ? ", top-down" : ""));
    plughost::writers::Bitmap b;
    b.width = c.width;
    b.height = c.height;
    b.topDown = c.topDown;
    b.rawRows = c.stored;
    const Bytes bytes = exact(plughost::writers::writeBitmap(b));
    const auto opened = openMemory(dibimage(), kMemoryPath, bytes);
    ASSERT_EQ(opened.code, ResultCode::Ok);
    const auto image = fetchImage(opened, 0);
    ASSERT_EQ(image.code, ResultCode::Ok);
    EXPECT_EQ(image.header.width, c.width);
    EXPECT_EQ(image.header.height, c.height);
    EXPECT_EQ(image.header.pixelBytes, c.width * c.height * 3);
    EXPECT_EQ(image.header.colourType, static_cast<int32_t>(ColourType::Rgb));
    EXPECT_EQ(image.header.bitsPerPixel, 24);
    EXPECT_EQ(image.header.paletteEntries, 0);
    EXPECT_FALSE(image.hasPalette);
    EXPECT_EQ(image.pixels, c.pixels);
  }
}

// Every row width modulo 4, both depths, both row orders, fill bytes that are
// not 0: the pixels come back top row first, unpadded. The widths from 17 on
// lie at either side of the 24-bit rows' 16-pixel blocks and their tails.
TEST(DibimageImage, RowsInBothOrders) {
  for (uint16_t bits : {8, 24})
    for (int32_t width : {1, 2, 3, 4, 5, 6, 7, 8, 17, 18, 33, 34, 35, 50, 127})
      for (int32_t height : {1, 2, 5})
        for (bool topDown : {false, true}) {
          SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(width) + "x" + std::to_string(height) +
                       (topDown ? ", top-down" : ""));
          plughost::writers::Bitmap b = bits == 8 ? bitmap8(width, height, 256) : bitmap24(width, height);
          b.topDown = topDown;
          b.fillByte = 0xAB;
          const Bytes bytes = exact(plughost::writers::writeBitmap(b));
          const auto opened = openMemory(dibimage(), kMemoryPath, bytes);
          ASSERT_EQ(opened.code, ResultCode::Ok);
          const auto image = fetchImage(opened, 0);
          ASSERT_EQ(image.code, ResultCode::Ok);
          EXPECT_EQ(image.header.height, height);
          EXPECT_EQ(image.pixels, b.pixels);
        }
}

// The colours-used field against the colour table in the palette block.
TEST(DibimageImage, ColourCounts) {
  struct Case {
    uint32_t field;
    size_t tableEntries;
    int16_t paletteEntries;
  };
  const std::vector<Case> cases = {
      {0, 256, 256},   {1, 1, 1},       {2, 2, 2},          {16, 16, 16},       {255, 255, 255}, {256, 256, 256},
      {300, 300, 256}, {300, 256, 256}, {0x8000, 256, 256}, {0xFFFF, 256, 256}, {0x10002, 2, 2},  // the field's low 16
                                                                                                  // bits count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    plughost::writers::Bitmap b = bitmap8(4, 2, c.tableEntries);
    b.colourCount = c.field;
    const Bytes bytes = exact(plughost::writers::writeBitmap(b));
    const auto opened = openMemory(dibimage(), kMemoryPath, bytes);
    ASSERT_EQ(opened.code, ResultCode::Ok);
    const auto image = fetchImage(opened, 0);
    ASSERT_EQ(image.code, ResultCode::Ok);
    EXPECT_EQ(image.header.paletteEntries, c.paletteEntries);
    EXPECT_EQ(image.pixels, b.pixels);
    ASSERT_TRUE(image.hasPalette);
    ASSERT_EQ(image.palette.size(), kPaletteBytes);
    Bytes expected(kPaletteBytes, 0);
    for (int i = 0; i < c.paletteEntries; ++i) {
      expected[4 * i] = 255;
      std::memcpy(&expected[4 * i + 1], b.colours[i].data(), 3);
    }
    EXPECT_EQ(image.palette, expected);
  }
}

// 8-bit rows start at the pixel data offset; 24-bit rows at byte 54 whatever
// the offset says.
TEST(DibimageImage, WhereTheRowsStart) {
  plughost::writers::Bitmap eight = bitmap8(3, 3);
  eight.rowsAt = 54 + 4 * 16 + 13;
  eight.fillByte = 0xCD;
  plughost::writers::Bitmap twentyFour = bitmap24(3, 3);
  for (uint32_t offset : {0u, 14u, 55u, 1000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(offset);
    twentyFour.pixelDataOffset = offset;
    const Bytes bytes = exact(plughost::writers::writeBitmap(twentyFour));
    const auto opened = openMemory(dibimage(), kMemoryPath, bytes);
    ASSERT_EQ(opened.code, ResultCode::Ok);
    EXPECT_EQ(fetchImage(opened, 0).pixels, twentyFour.pixels);
  }
  const Bytes bytes = exact(plughost::writers::writeBitmap(eight));
  const auto opened = openMemory(dibimage(), kMemoryPath, bytes);
  ASSERT_EQ(opened.code, ResultCode::Ok);
  EXPECT_EQ(fetchImage(opened, 0).pixels, eight.pixels);
}

// Every index yields the one image, again and again; extra1 and extra2 are -1.
TEST(DibimageImage, AnyIndexSameImage) {
  for (uint16_t bits : {8, 24}) {
    SCOPED_TRACE(bits);
    const plughost::writers::Bitmap b = bits == 8 ? bitmap8(3, 2) : bitmap24(3, 2);
    const Bytes bytes = plughost::writers::writeBitmap(b);
    const auto opened = openMemory(dibimage(), kMemoryPath, bytes);
    ASSERT_EQ(opened.code, ResultCode::Ok);
    const auto first = fetchImage(opened, 0);
    ASSERT_EQ(first.code, ResultCode::Ok);
    EXPECT_EQ(first.pixels, b.pixels);
    for (int32_t index : {0, 7, -1, INT32_MIN, INT32_MAX}) {
      SCOPED_TRACE(index);
      ImageHeader header = hostHeader();
      ImageBuffers buffers{};
      ASSERT_EQ(dibimage().getImage(opened.handle, &header, &buffers, index), ResultCode::Ok);
      HostBlock pixels(buffers.pixels), palette(buffers.palette);
      EXPECT_EQ(header.extra1, -1);
      EXPECT_EQ(header.extra2, -1);
      EXPECT_EQ(std::memcmp(&header, &first.header, 20), 0);
      EXPECT_EQ(pixels.copy(), first.pixels);
      EXPECT_EQ(palette.copy(), first.palette);
      EXPECT_NE(buffers.pixels, nullptr);
      EXPECT_EQ(buffers.palette != nullptr, bits == 8);
    }
  }
}

// Bitmaps that cannot be served safely: GetImage answers BadFormat, reads
// nothing outside the content (the sanitizers watch the exact-size copies)
// and leaves no block behind.
TEST(DibimageImage, RefusesWhatItCannotServe) {
  struct Case {
    std::string name;
    plughost::writers::Bitmap bitmap;
    std::optional<size_t> keep;  // the content cut to this many bytes
  };
  auto with = [](plughost::writers::Bitmap b, const std::function<void(plughost::writers::Bitmap&)>& change) {
    change(b);
    return b;
  };
  const auto b8 = bitmap8(3, 2), b24 = bitmap24(3, 2);
  // A 3 x 2 24-bit bitmap: rows of 12 bytes (9 pixels and 3 fill) from byte 54.
  const std::vector<Case> cases = {
      {"width 0",
       with(b24,
            [](auto& b) {
              b.rawRows = Bytes(24);
              b.width = 0;
            }),
       {}},
      {"width -1",
       with(b8,
            [](auto& b) {
              b.rawRows = Bytes(8);
              b.width = -1;
            }),
       {}},
      {"width INT32_MIN",
       with(b24,
            [](auto& b) {
              b.rawRows = Bytes(24);
              b.width = INT32_MIN;
            }),
       {}},
      {"height 0", with(b24, [](auto& b) { b.heightField = 0; }), {}},
      {"height 0, 8 bits", with(b8, [](auto& b) { b.heightField = 0; }), {}},
      {"height INT32_MIN", with(b24, [](auto& b) { b.heightField = INT32_MIN; }), {}},
      {"height INT32_MIN, 8 bits", with(b8, [](auto& b) { b.heightField = INT32_MIN; }), {}},
      {"w x h x 3 beyond 32 bits",
       with(b24,
            [](auto& b) {
              b.rawRows = Bytes(24);
              b.width = b.height = 65536;
            }),
       {}},
      {"3 x w wraps in 32 bits",
       with(b24,
            [](auto& b) {
              b.rawRows = Bytes(24);
              b.width = 0x55555556;
              b.height = 1;
            }),
       {}},
      {"w x h beyond 31 bits, 8 bits",
       with(b8,
            [](auto& b) {
              b.rawRows = Bytes(8);
              b.width = 46341;
              b.height = 46341;
            }),
       {}},
      {"rows far beyond the content, 8 bits",
       with(b8,
            [](auto& b) {
              b.rawRows = Bytes(8);
              b.width = INT32_MAX;
              b.height = 1;
            }),
       {}},
      {"(h - 1) x stride wraps in 32 bits, top-down",
       with(b8,
            [](auto& b) {
              b.rawRows = Bytes(8);
              b.width = 1;
              b.height = 0x40000001;
              b.topDown = true;
            }),
       {}},
      {"last row one byte short", b24, 54 + 12 + 9 - 1},
      {"last row one byte short, 8 bits", b8, 54 + 64 + 4 + 3 - 1},
      {"rows missing", b24, 54},
      {"pixel data offset at the end", with(b8, [](auto& b) { b.pixelDataOffset = 54 + 64 + 8; }), {}},
      {"pixel data offset that leaves the last row short",
       with(b8, [](auto& b) { b.pixelDataOffset = 54 + 64 + 2; }),
       {}},
      {"pixel data offset 2^32 - 1", with(b8, [](auto& b) { b.pixelDataOffset = 0xFFFFFFFF; }), {}},
      {"colour table cut", b8, 54 + 63},
      {"colour count beyond the content",
       with(b8,
            [](auto& b) {
              b.colours.clear();
              b.colourCount = 16;
              b.rowsAt = 54;
              b.rawRows = Bytes(8);
            }),
       {}},
      {"full colour table beyond the content",
       with(b8,
            [](auto& b) {
              b.colours.clear();
              b.colourCount = 0;
              b.rowsAt = 54;
              b.rawRows = Bytes(8);
            }),
       {}},
      {"colours-used field cut", b8, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = plughost::writers::writeBitmap(c.bitmap);
    if (c.keep) bytes.resize(*c.keep);
    bytes = exact(bytes);
    const auto opened = openMemory(dibimage(), kMemoryPath, bytes);
    ASSERT_EQ(opened.code, ResultCode::Ok);
    const auto before = resourceCounts();
    ImageHeader header = hostHeader();
    ImageBuffers buffers{reinterpret_cast<HGLOBAL>(uintptr_t{0x99}), reinterpret_cast<HGLOBAL>(uintptr_t{0x98})};
    EXPECT_EQ(dibimage().getImage(opened.handle, &header, &buffers, 0), ResultCode::BadFormat);
    EXPECT_EQ(buffers.pixels, reinterpret_cast<HGLOBAL>(uintptr_t{0x99}));
    EXPECT_EQ(buffers.palette, reinterpret_cast<HGLOBAL>(uintptr_t{0x98}));
    EXPECT_EQ(header.width, c.bitmap.width);
    EXPECT_EQ(header.pixelBytes, 0x55555555);
    expectNoLeaks(before);
  }
}

// The smallest contents on either side of the limits above are served.
TEST(DibimageImage, ServesContentThatJustFits) {
  struct Case {
    std::string name;
    plughost::writers::Bitmap bitmap;
    size_t keep;
  };
  plughost::writers::Bitmap tableAsRows = bitmap8(4, 1, 1);
  tableAsRows.colours.clear();
  tableAsRows.colourCount = 1;
  tableAsRows.rowsAt = 54;
  tableAsRows.rawRows = Bytes{9, 8, 7, 0};  // also the one colour: blue 9, green 8, red 7
  const std::vector<Case> cases = {
      {"last row without its fill, 24 bits", bitmap24(3, 2), 54 + 12 + 9},
      {"last row without its fill, 8 bits", bitmap8(3, 2), 54 + 64 + 4 + 3},
      {"one colour that is also the row", tableAsRows, 58},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = plughost::writers::writeBitmap(c.bitmap);
    bytes.resize(c.keep);
    bytes = exact(bytes);
    const auto opened = openMemory(dibimage(), kMemoryPath, bytes);
    ASSERT_EQ(opened.code, ResultCode::Ok);
    const auto image = fetchImage(opened, 0);
    ASSERT_EQ(image.code, ResultCode::Ok);
    if (c.bitmap.rawRows) {
      EXPECT_EQ(image.pixels, (Bytes{9, 8, 7, 0}));
      EXPECT_EQ(Bytes(image.palette.begin(), image.palette.begin() + 5), (Bytes{255, 7, 8, 9, 0}));
    } else {
      EXPECT_EQ(image.pixels, c.bitmap.pixels);
    }
  }
}

// A file read in Open that no longer matches the head the host passed.
TEST(DibimageImage, FileContentThatBreaksTheHead) {
  TempDir dir;
  const Bytes valid = plughost::writers::writeBitmap(bitmap24(3, 2));
  struct Case {
    std::string name;
    Bytes file;
    bool sizeWritten;
  };
  const std::vector<Case> cases = {
      {"empty", {}, false},
      {"one byte", {'B'}, false},
      {"no BM", Bytes{'X', 'M'}, false},
      {"BM and no header", Bytes{'B', 'M', 0, 0}, false},
      {"header cut after the height", Bytes(valid.begin(), valid.begin() + 26), true},
      {"header cut in the depth", Bytes(valid.begin(), valid.begin() + 29), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.write("changed.bmp", c.file);
    const auto opened = openMemory(dibimage(), pluginPath(path), valid, 0);
    ASSERT_EQ(opened.code, ResultCode::Ok);
    const auto image = rawImage(opened);
    EXPECT_EQ(image.code, ResultCode::BadFormat);
    EXPECT_EQ(image.header.width, c.sizeWritten ? 3 : 0x55555555);
    EXPECT_EQ(image.header.pixelBytes, 0x55555555);
  }
}

#ifdef ORVA_HAS_WINAPI_TESTING
// A block that cannot be had: Failed, and the palette block already taken is freed.
TEST(DibimageImage, BlocksThatCannotBeHad) {
  struct Case {
    uint16_t bits;
    long failingAlloc;
  };
  for (const Case c : {Case{8, 1}, Case{8, 2}, Case{24, 1}}) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, allocation " + std::to_string(c.failingAlloc));
    const Bytes bytes = plughost::writers::writeBitmap(c.bits == 8 ? bitmap8(3, 2) : bitmap24(3, 2));
    const auto opened = openMemory(dibimage(), kMemoryPath, bytes);
    ASSERT_EQ(opened.code, ResultCode::Ok);
    const auto before = resourceCounts();
    WinapiFailNth(WinapiFaultGlobalAlloc, c.failingAlloc);
    const auto image = rawImage(opened);
    EXPECT_TRUE(WinapiFaultFired(WinapiFaultGlobalAlloc));
    WinapiResetFaults();
    EXPECT_EQ(image.code, ResultCode::Failed);
    expectNoLeaks(before);
  }
}
#endif

}  // namespace
