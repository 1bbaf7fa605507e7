// Round trips through the rebuilders: a frame decoded by our plugins, edited
// as a picture, written back, and decoded again.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>

#include "bitmap_writer.h"
#include "byte_view.h"
#include "check.h"
#include "pack_writer.h"
#include "rebuild.h"
#include "samples.h"
#include "sheet_writer.h"
#include "sprite_writer.h"
#include "test_support.h"
#include "tex_writer.h"

namespace {

using plughost::rebuild::FrameEdits;
using plughost::rebuild::ImageFormat;
using plughost::rebuild::MapOptions;
using plughost::rebuild::RgbaImage;

// The set is loaded on the first call and kept in a function static, so the returned span stays
// valid for the later calls that share it. describe() takes over the loaded plugin; the vector
// holds its result.
std::span<const plughost::LoadedPlugin> plugins() {
  static const std::vector<plughost::LoadedPlugin> set = [] {
    std::vector<plughost::LoadedPlugin> loaded;
    for (const char* name : {"palimage", "tilesheet", "dibimage", "splitarchive", "flatarchive"}) {
      std::string error;
      auto p = Plugin::load(pluginDir() / pluginFileName(name), error);
      // Thrown from the static's initialiser, so the set does not count as initialised: a later
      // call tries the load again, and the exception fails the test that needed the plugins.
      if (!p) throw std::runtime_error(error);
      loaded.push_back(plughost::describe(std::move(p)));
    }
    return loaded;
  }();
  return set;
}

// What a rebuild needs to check its own result. The order of the members matters: files is built
// from dir's path and checker refers to files, and destruction runs the other way, so the
// directory goes last.
struct Scratch {
  TempDir dir;
  plughost::rebuild::ScratchFiles files{dir.path()};
  plughost::rebuild::Checker checker{plugins(), files};
};

// ---- frames as convert makes them pictures

RgbaImage asPicture(const Image& image, const MapOptions& options) {
  // The picture is built pixel by pixel as RGBA, from one byte a pixel for indexed frames, four
  // for RGBA ones and three for the rest. It reads width * height pixels, so image.pixels must
  // hold at least that many.
  const auto& h = image.header;
  RgbaImage out{static_cast<uint32_t>(h.width), static_cast<uint32_t>(h.height), {}};
  const size_t n = size_t{out.width} * out.height;
  const bool zeroTransparent = options.indexZeroTransparent;
  for (size_t i = 0; i < n; ++i) {
    // Opaque black to start with. The indexed and three-byte branches overwrite only the colour,
    // so alpha stays 255 unless the index 0 or key colour rule clears it; the RGBA branch replaces
    // all four bytes.
    uint8_t px[4] = {0, 0, 0, 255};
    if (h.colourType == static_cast<int32_t>(ColourType::Indexed)) {
      const uint8_t k = image.pixels[i];
      // A palette entry is four bytes with the colour in the last three, hence the + 1: index 5
      // takes bytes 21, 22 and 23.
      std::copy_n(image.palette.begin() + 4 * k + 1, 3, px);
      // The index decides, not the colour: another entry of the same colour as entry 0 stays
      // opaque. The pixel keeps entry 0's colour under alpha 0, and the tests compare those bytes
      // too.
      if (zeroTransparent && k == 0) px[3] = 0;
    } else if (h.colourType == static_cast<int32_t>(ColourType::Rgba)) {
      std::copy_n(image.pixels.begin() + 4 * static_cast<ptrdiff_t>(i), 4, px);
    } else {
      std::copy_n(image.pixels.begin() + 3 * static_cast<ptrdiff_t>(i), 3, px);
      // The key is compared as 0xRRGGBB: a pixel of 1, 2, 3 gives 0x010203. A match clears alpha
      // only and leaves the colour in place.
      const uint32_t rgb = uint32_t{px[0]} << 16 | uint32_t{px[1]} << 8 | px[2];
      if (options.keyColour == rgb) px[3] = 0;
    }
    out.pixels.insert(out.pixels.end(), px, px + 4);
  }
  return out;
}

// The options of a convert: bitmaps' entry 0 stays opaque, the other
// indexed frames' is transparent.
MapOptions converted(ImageFormat format, MapOptions options) {
  if (format == ImageFormat::Bitmap) options.indexZeroTransparent = false;
  return options;
}

// Every frame of the file as a picture; a frame that does not decode is empty.
std::vector<RgbaImage> pictures(ImageFormat format, const Bytes& bytes, const MapOptions& options) {
  // Declared before opened and so destroyed after it: a .dmm is opened from a file in this
  // directory.
  TempDir dir;
  // The tilesheet plugin serves both remaining formats, packed sheets and .dmm images.
  const Plugin& p = plugin(format == ImageFormat::Sprite   ? "palimage"
                           : format == ImageFormat::Bitmap ? "dibimage"
                                                           : "tilesheet");
  // Only the .dmm goes through a file on disk. The others are handed over in memory under one
  // made-up name, whatever their format.
  const Opened opened =
      format == ImageFormat::Dmm ? openFile(p, dir.write("image.dmm", bytes)) : openMemory(p, u"\\image.dtx", bytes);
  EXPECT_TRUE(opened);
  ImageInfo info{};
  // A bitmap is one frame without asking. For the others the comma makes the call fill info before
  // imageCount is read from it.
  const int32_t count = format == ImageFormat::Bitmap ? 1 : (p.getImageInfo(opened.handle, &info, -1), info.imageCount);
  std::vector<RgbaImage> out;
  for (int32_t i = 0; i < count; ++i) {
    const Image image = fetchImage(opened, i);
    // The empty picture keeps the positions right: element i of the result is frame i even when an
    // earlier frame failed to decode.
    out.push_back(image.code == ResultCode::Ok ? asPicture(image, options) : RgbaImage{});
  }
  return out;
}

// Rows are stored top to bottom, four bytes a pixel: (2, 1) in a picture 4 wide starts at byte 4 *
// (1 * 4 + 2) = 24. The position must lie inside the picture, as it is not checked here.
void setPixel(RgbaImage& image, uint32_t x, uint32_t y, std::array<uint8_t, 4> rgba) {
  std::copy(rgba.begin(), rgba.end(), image.pixels.begin() + 4 * static_cast<ptrdiff_t>(y * image.width + x));
}

// A picture of a new size: the old one's pixels where they overlap, the rest filled.
RgbaImage resizedTo(const RgbaImage& image, uint32_t width, uint32_t height, std::array<uint8_t, 4> fill) {
  RgbaImage out{width, height, {}};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // Both tests are needed: without the one on x, a column past the old right edge would read
      // from the next row. A 3 x 2 picture taken to 5 x 4 keeps 6 pixels and gets 14 filled ones;
      // one taken to a smaller size is cropped and fill goes unused.
      if (x < image.width && y < image.height) {
        const auto at = image.pixels.begin() + 4 * static_cast<ptrdiff_t>(y * image.width + x);
        out.pixels.insert(out.pixels.end(), at, at + 4);
      } else {
        out.pixels.insert(out.pixels.end(), fill.begin(), fill.end());
      }
    }
  return out;
}

// The sheet a packed file holds (its declared length of room).
Bytes unpacked(const Bytes& packed) {
  // The length is stored low byte first. The last byte is widened to unsigned before its shift,
  // since shifting a promoted int by 24 could reach the sign bit.
  uLongf length = packed[0] | packed[1] << 8 | packed[2] << 16 | uint32_t{packed[3]} << 24;
  Bytes sheet(length);
  uLong source = static_cast<uLong>(packed.size() - 4);
  // On return length is the size really unpacked, which may be less than the declared one. Bytes
  // after the end of the zlib stream, such as atlasSheet's tail, do not make the call fail.
  EXPECT_EQ(uncompress2(sheet.data(), &length, packed.data() + 4, &source), Z_OK);
  // Cuts off the room that was declared but not filled, so that two sheets compare by their
  // contents alone: atlasSheet declares 10 bytes more than it holds.
  sheet.resize(length);
  return sheet;
}

// Looks only at the length both have in common, so a caller has to compare the sizes itself or
// pass ranges of one length, as the tests below do.
size_t differingBytes(const Bytes& a, const Bytes& b) {
  size_t n = 0;
  for (size_t k = 0; k < std::min(a.size(), b.size()); ++k) n += a[k] != b[k];
  return n;
}

// ---- fixtures: every byte the readers skip holds something of its own

Bytes withSlackBeforePalette(Bytes sprite) {
  // The palette is the last 1024 bytes, 256 entries of four, so the three bytes land between the
  // frame data and the palette.
  sprite.insert(sprite.end() - 1024, {0xAB, 0xCD, 0xEF});
  return sprite;
}

// Three 4 x 3 frames that differ only in the pixel at (1, 2), whose index is the frame number. The
// zeros give the coded layout transparent pixels at the start, middle and end of its rows; frame 0
// has one more, from f = 0.
Bytes codedSprite() {
  plughost::writers::Sprite s;
  s.layout = plughost::writers::SpriteLayout::Coded;
  s.headerWord = 0x1234;
  s.palette = plughost::writers::testPalette();  // fourth bytes 0x40
  for (uint8_t f = 0; f < 3; ++f) s.frames.push_back({4, 3, {0, 0, 5, 6, 7, 0, 0, 0, 9, f, 10, 11}, {}, {}});
  return withSlackBeforePalette(plughost::writers::writeSprite(s));
}

// Two 3 x 2 frames without a transparent pixel, alike but for the last index, 6 in frame 0 and 7
// in frame 1. The check's own test below relies on that 7 being something other than 99.
Bytes plainSprite() {
  plughost::writers::Sprite s;
  s.layout = plughost::writers::SpriteLayout::PlainLong;
  s.headerWord = -7;
  s.palette = plughost::writers::testPalette();
  for (uint8_t f = 0; f < 2; ++f) s.frames.push_back({3, 2, {1, 2, 3, 4, 5, static_cast<uint8_t>(6 + f)}, {}, {}});
  return withSlackBeforePalette(plughost::writers::writeSprite(s));
}

// A 5 x 3 bitmap of 8 or 24 bits. A width of 5 gives rows that BMP pads to a multiple of four at
// either depth: 5 bytes to 8, and 15 to 16. Only the 24-bit one is top-down, so both row orders
// get tested.
Bytes bitmap(uint16_t bits) {
  plughost::writers::Bitmap b;
  b.width = 5;
  b.height = 3;
  b.bitsPerPixel = bits;
  b.topDown = bits == 24;
  b.fillByte = 0x5A;
  if (bits == 8) {
    // Sixteen different colours, while the pixels use indices 0 to 14 once each. Because no colour
    // occurs twice, a picture's colour maps back to one index; entry 3 is 48, 3, 200.
    for (uint8_t c = 0; c < 16; ++c) b.colours.push_back({static_cast<uint8_t>(16 * c), static_cast<uint8_t>(c), 200});
    for (uint8_t k = 0; k < 15; ++k) b.pixels.push_back(k);
  } else {
    for (uint8_t k = 0; k < 45; ++k) b.pixels.push_back(static_cast<uint8_t>(k * 5));
  }
  Bytes out = plughost::writers::writeBitmap(b);
  plughost::writers::putText(out, "after the rows");
  return out;
}

// Kind 0: three 8 x 8 frames of one tile; frame 2 overlaps frame 0.
Bytes atlasSheet() {
  plughost::writers::AtlasSheet sheet;
  sheet.sheetWidth = 256;
  sheet.sheetHeight = 256;
  // Frame 2 starts at (4, 4), so its top left 4 x 4 pixels are the bottom right 4 x 4 of frame 0.
  // Frame 1 touches neither, which leaves it free to be edited alone.
  sheet.frames = {{0, 0, 8, 8}, {16, 0, 8, 8}, {4, 4, 8, 8}};
  std::vector<uint16_t> image(256 * 256);
  // 37 is odd, so the low twelve bits differ between any two of 4096 pixels in a row: a pixel
  // taken from a neighbouring place shows up as a wrong colour.
  for (size_t k = 0; k < image.size(); ++k) image[k] = static_cast<uint16_t>(0xF000 | (k * 37 & 0x0FFF));
  sheet.tiles = plughost::writers::tileOrder(image, 1, 1);
  Bytes bytes = plughost::writers::writeAtlasSheet(sheet);
  // The 3 goes with the three frames above and has to change with their number: 6 + 3 * 40 = 126,
  // so the bytes set are 128 and 133.
  bytes[6 + 3 * 40 + 2] = 0x77;  // the dimension bytes the reader skips
  bytes[6 + 3 * 40 + 7] = 0x88;
  // The declared length is 10 more than the sheet's. The Edit test checks that a rebuild keeps
  // this difference.
  Bytes packed = plughost::writers::packSheet(bytes, static_cast<int32_t>(bytes.size() + 10), 9);
  plughost::writers::putText(packed, "tail");
  return packed;
}

// Kinds 1 and 2: two 4 x 3 frames, each with a gap in its spans; lead bytes,
// trailing pixel data and a pixel offset that leaves room between the frames.
Bytes spanSheet(uint8_t kind) {
  plughost::writers::SpanSheet sheet;
  sheet.kind = kind;
  // The product is taken before the exclusive or, and the 256 words all differ, so a colour
  // belongs to one index.
  for (int k = 0; k < 256; ++k) sheet.palette[static_cast<size_t>(k)] = static_cast<uint16_t>(k * 0x0101 ^ 0x1234);
  // Gives the kind-2 sheet the red that its edit paints. No other entry is 0xF800: the rest are
  // words of two equal bytes changed by 0x1234, and 0xF800 ^ 0x1234 = 0xEA34 has unequal bytes.
  // The pixels use indices 20 to 29, so entry 7 is unused until the edit.
  sheet.palette[7] = 0xF800;
  for (uint8_t f = 0; f < 2; ++f) {
    plughost::writers::SpanFrame frame;
    frame.width = 4;
    frame.height = 3;
    // Each span is x, y and a length. They cover 4 + 2 + 3 = 9 pixels, the number the loop below
    // has to supply.
    frame.spans = {{0, 0, 4}, {1, 1, 2}, {0, 2, 3}};  // (0,1), (3,1) and (3,2) uncovered
    for (uint16_t k = 0; k < 9; ++k) {
      // Kind 1 stores a 16-bit colour for a pixel, kind 2 a one-byte index. With k + 1 no colour
      // word is 0, so no covered pixel starts out black, the key colour of one edit below. Adding
      // f makes the two frames differ.
      const uint16_t v = kind == 1 ? static_cast<uint16_t>(0x0841 * (k + 1) + f) : static_cast<uint16_t>(20 + k + f);
      if (kind == 1)
        plughost::writers::putU16(frame.pixels, v);
      else
        frame.pixels.push_back(static_cast<uint8_t>(v));
    }
    // Frame 0 gets C0 to CD and frame 1 gets C1 to CE. Neither run contains the other, so the
    // search for kSkippedBytes tells the two records apart.
    for (uint8_t b = 0; b < 14; ++b) frame.lead[b] = static_cast<uint8_t>(0xC0 + b + f);
    sheet.frames.push_back(frame);
  }
  sheet.trailing = {1, 2, 3, 4, 5};
  return plughost::writers::packSheet(plughost::writers::writeSpanSheet(sheet), {}, 6);
}

// Kind 1: two frames that share one frame's pixel data.
Bytes sharedSpanSheet() {
  plughost::writers::SpanSheet sheet;
  plughost::writers::SpanFrame frame =
      plughost::writers::rowSpanFrame(2, 2, plughost::writers::wordBytes({0x1111, 0x2222, 0x3333, 0x4444}));
  sheet.frames = {frame, frame};
  // Frame 1 has no data of its own and its offset 0 points at frame 0's. An edit of frame 0
  // written in place would change frame 1 as well, so the rebuild has to give them separate data.
  sheet.frames[1].pixels.clear();
  sheet.frames[1].pixelOffset = 0;
  return plughost::writers::packSheet(plughost::writers::writeSpanSheet(sheet));
}

// A 4 x 3 image with values in the head fields and text after the end. The unread word is stored
// low byte first, which is why kSkippedBytes looks for EF BE AD DE.
Bytes dmm() {
  plughost::writers::DmmImage d;
  d.prefixCount = 1;
  d.lead1 = 7;
  d.unread = 0xDEADBEEF;
  d.width = 4;
  d.height = 3;
  d.spans = {{0, 0, {}, {0x1111, 0x2222, 0x3333, 0x4444}}, {1, 2, {}, {0x5555, 0x6666}}, {2, 1, 0, {}}};
  Bytes out = plughost::writers::writeDmm(d);
  plughost::writers::putText(out, "end");
  return out;
}

// What the fixtures hold where the readers do not look: the sprites' slack
// before the palette, a bitmap's bytes after its rows, the span records' lead
// bytes and the sheet's trailing pixel data, the .dmm's unread head bytes and
// its tail.
const std::vector<Bytes> kSkippedBytes = {
    {0xAB, 0xCD, 0xEF},
    {'a', 'f', 't', 'e', 'r', ' ', 't', 'h', 'e', ' ', 'r', 'o', 'w', 's'},
    {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD},
    {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE},
    {1, 2, 3, 4, 5},
    {0xEF, 0xBE, 0xAD, 0xDE},
    {'e', 'n', 'd'}};

// ---- the table of edits

struct EditCase {
  const char* name;
  ImageFormat format;
  // A function rather than the bytes, so a fixture is built when its test runs and not while the
  // table is being made.
  std::function<Bytes()> make;
  int32_t frame;
  // Changes the decoded picture of that frame in place; it may also replace it by one of another
  // size.
  std::function<void(RgbaImage&)> edit;
  MapOptions options;
  // Bytes that differ from the original's (in the unpacked sheet for packed
  // sheets), or -1 where the layout moves.
  int changedBytes;
  // How many pixels the rebuild should report as rounded to the format's colours. Above 0 the test
  // does not compare the edited frame's pixels, since the file cannot hold them exactly.
  uint64_t rounded = 0;
};

// 0xF8 has its low three bits clear, so five bits hold it exactly: it comes back as painted and
// does not count as rounded.
const std::array<uint8_t, 4> kRed565{0xF8, 0, 0, 255};

MapOptions keyed(uint32_t colour) {
  MapOptions options;
  options.keyColour = colour;
  return options;
}

std::vector<EditCase> editCases() {
  const auto palette = plughost::writers::testPalette();
  // The opaque colour of palette entry k, without the entry's fourth byte. The lambda copies the
  // palette, and the edits copy the lambda, because they run after editCases has returned.
  const auto entry = [=](int k) { return std::array<uint8_t, 4>{palette[k][0], palette[k][1], palette[k][2], 255}; };
  MapOptions keyBlack;
  keyBlack.keyColour = 0x000000;
  return {
      {"coded sprite, one pixel",
       ImageFormat::Sprite,
       codedSprite,
       1,
       [=](RgbaImage& f) { setPixel(f, 2, 0, entry(44)); },
       {},
       1},
      {"coded sprite, a transparent pixel painted",
       ImageFormat::Sprite,
       codedSprite,
       2,
       [=](RgbaImage& f) { setPixel(f, 0, 0, entry(3)); },
       {},
       -1},
      {"plain sprite, one pixel",
       ImageFormat::Sprite,
       plainSprite,
       0,
       [=](RgbaImage& f) { setPixel(f, 1, 1, entry(200)); },
       {},
       1},
      {"plain sprite, a larger frame",
       ImageFormat::Sprite,
       plainSprite,
       1,
       [=](RgbaImage& f) { f = resizedTo(f, 5, 4, entry(9)); },
       {},
       -1},
      {"sprite sample, one pixel",
       ImageFormat::Sprite,
       [] {
         // The directory goes when the lambda returns, so the sample is read into memory before
         // that.
         TempDir d;
         std::string e;
         samples::writeSamples(d.path(), e);
         return readFileBytes(d.path() / "sprites/walker.spr");
       },
       3,
       [](RgbaImage& f) {
         setPixel(f, 8, 12, {255, 255, 255, 255});
       },
       {},
       1},
      {"8-bit bitmap, one pixel",
       ImageFormat::Bitmap,
       [] { return bitmap(8); },
       0,
       [](RgbaImage& f) {
         // Entry 3 of the fixture's palette. The pixel's index goes from 14 to 3, one byte.
         setPixel(f, 4, 2, {16 * 3, 3, 200, 255});
       },
       {},
       1},
      {"24-bit bitmap, one pixel",
       ImageFormat::Bitmap,
       [] { return bitmap(24); },
       0,
       [](RgbaImage& f) {
         // The pixel held 75, 80 and 85, so all three of its bytes change.
         setPixel(f, 0, 1, {1, 2, 3, 255});
       },
       {},
       3},
      {"24-bit bitmap, a pixel erased to the key colour", ImageFormat::Bitmap, [] { return bitmap(24); }, 0,
       [](RgbaImage& f) {
         // Has the key's own colour under alpha 0. The file can only store the key colour there,
         // and the decoded pixel is compared in all four bytes, so another colour here would come
         // back changed.
         setPixel(f, 2, 0, {1, 2, 3, 0});
       },
       keyed(0x010203), 3},
      {"24-bit bitmap, a smaller picture",
       ImageFormat::Bitmap,
       [] { return bitmap(24); },
       0,
       [](RgbaImage& f) { f = resizedTo(f, 2, 2, {}); },
       {},
       -1},
      {"kind-0 sheet, one pixel",
       ImageFormat::PackedSheet,
       atlasSheet,
       1,
       [](RgbaImage& f) {
         // Multiples of 16 fit four bits a channel without rounding. In the sheet this is (16 + 7,
         // 7), outside the other two frames, so only one 16-bit pixel changes.
         setPixel(f, 7, 7, {0x10, 0x20, 0x30, 0x40});
       },
       {},
       2},
      {"kind-0 sheet, a pixel rounded to 4-4-4-4",
       ImageFormat::PackedSheet,
       atlasSheet,
       1,
       [](RgbaImage& f) {
         setPixel(f, 0, 0, {0x10, 0x20, 0x30, 0xF0});
         // 0x11 does not fit four bits and is rounded; the pixel before it fits. Hence one rounded
         // pixel, but four changed bytes for the two.
         setPixel(f, 1, 0, {0x11, 0x20, 0x30, 0xF0});
       },
       {},
       4,
       1},
      {"kind-1 sheet, a pixel in a span",
       ImageFormat::PackedSheet,
       [] { return spanSheet(1); },
       1,
       [](RgbaImage& f) { setPixel(f, 2, 1, kRed565); },
       {},
       2},
      {"kind-1 sheet, a covered pixel erased and an uncovered one painted", ImageFormat::PackedSheet,
       [] { return spanSheet(1); }, 0,
       [](RgbaImage& f) {
         setPixel(f, 1, 0, {0, 0, 0, 0});
         // The third row's span covers x 0 to 2, so the frame's data has no room for a pixel at x
         // 3. That has to be added, and the layout moves.
         setPixel(f, 3, 2, kRed565);
       },
       keyBlack, -1},
      {"kind-1 sheet, a wider frame",
       ImageFormat::PackedSheet,
       [] { return spanSheet(1); },
       0,
       [](RgbaImage& f) { f = resizedTo(f, 6, 3, kRed565); },
       {},
       -1},
      {"kind-1 sheet, a colour rounded to 5-6-5",
       ImageFormat::PackedSheet,
       [] { return spanSheet(1); },
       0,
       [](RgbaImage& f) {
         // One above 0xF8, so it is rounded and counted. The word there changes from 0x0841 to
         // 0xF800, both bytes.
         setPixel(f, 0, 0, {0xF9, 0, 0, 255});
       },
       {},
       2,
       1},
      {"kind-1 sheet, a frame whose pixel data another frame shares",
       ImageFormat::PackedSheet,
       sharedSpanSheet,
       0,
       [](RgbaImage& f) { setPixel(f, 1, 1, kRed565); },
       {},
       -1},
      {"kind-2 sheet, a pixel in a span",
       ImageFormat::PackedSheet,
       [] { return spanSheet(2); },
       0,
       [](RgbaImage& f) {
         // The colour of palette entry 7 in spanSheet, so the index goes from 21 to 7 and one byte
         // changes.
         setPixel(f, 1, 0, {0xF8, 0, 0, 255});
       },
       {},
       1},
      {".dmm image, a pixel in a span",
       ImageFormat::Dmm,
       dmm,
       0,
       [](RgbaImage& f) { setPixel(f, 1, 0, kRed565); },
       {},
       2},
      {".dmm image, a taller picture",
       ImageFormat::Dmm,
       dmm,
       0,
       [](RgbaImage& f) { f = resizedTo(f, 4, 5, kRed565); },
       {},
       -1},
  };
}

// GoogleTest finds this by the argument's namespace and prints the case by its name instead of
// dumping the struct's bytes.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class Edit : public testing::TestWithParam<EditCase> {};

// The edited frame decodes to the edit (5-6-5 and 4-4-4-4 colours as the
// format holds them), every other frame as before, and no byte changes but
// the edited pixel's own where the layout stays.
TEST_P(Edit, DecodesToTheEditAndChangesNothingElse) {
  const EditCase& c = GetParam();
  // The same options serve both decodings and the rebuild. If they differed, a pixel could be
  // transparent on one side and opaque on the other with no change in the file.
  const MapOptions options = converted(c.format, c.options);
  const Bytes original = c.make();
  const std::vector<RgbaImage> before = pictures(c.format, original, options);
  ASSERT_LT(static_cast<size_t>(c.frame), before.size());
  RgbaImage edited = before[static_cast<size_t>(c.frame)];
  c.edit(edited);

  Scratch scratch;
  const plughost::rebuild::Outcome out =
      plughost::rebuild::rebuildImage(scratch.checker, c.format, original, {{c.frame, edited}}, options);
  ASSERT_TRUE(out) << out.refusal;
  EXPECT_EQ(out.summary.framesEdited, 1u);
  EXPECT_EQ(out.summary.roundedPixels, c.rounded);

  const std::vector<RgbaImage> after = pictures(c.format, out.bytes, options);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    if (static_cast<int32_t>(i) != c.frame) {
      EXPECT_EQ(after[i].pixels, before[i].pixels) << "frame " << i;
      continue;
    }
    EXPECT_EQ(after[i].width, edited.width);
    EXPECT_EQ(after[i].height, edited.height);
    if (c.rounded == 0) {
      EXPECT_EQ(after[i].pixels, edited.pixels);
    }
  }
  const bool packed = c.format == ImageFormat::PackedSheet;
  // Packed sheets are compared unpacked: one changed pixel can alter much of the compressed
  // stream, so counting bytes there would mean nothing.
  const Bytes a = packed ? unpacked(original) : original, b = packed ? unpacked(out.bytes) : out.bytes;
  if (c.changedBytes >= 0) {
    // Has to come first, as differingBytes ignores whatever one side has beyond the other's
    // length.
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(differingBytes(a, b), static_cast<size_t>(c.changedBytes));
  }
  // Where the layout moves, the bytes the readers skip are still there.
  for (const Bytes& marker : kSkippedBytes)
    if (std::search(a.begin(), a.end(), marker.begin(), marker.end()) != a.end()) {
      // Only the markers found in the original are asked for, so one list serves all the formats.
      EXPECT_NE(std::search(b.begin(), b.end(), marker.begin(), marker.end()), b.end()) << marker.size();
    }
  if (c.format ==
      ImageFormat::PackedSheet) {  // the level the stream records, the bytes after it and the declared room stay
    // The stream starts after the four length bytes, so byte 5 is the second of the zlib header,
    // whose top two bits record the compression level: 0xDA gives 3, 0x9C gives 2.
    EXPECT_EQ(out.bytes[5] >> 6, original[5] >> 6);
    const Bytes tail(original.end() - 4, original.end());
    if (tail == Bytes{'t', 'a', 'i', 'l'}) {
      EXPECT_EQ(Bytes(out.bytes.end() - 4, out.bytes.end()), tail);
    }
    // The declared length less the real one has to stay the same even when the sheet grows: 10 for
    // atlasSheet. The subtraction is signed, so a difference below 0 would show as such.
    EXPECT_EQ(int64_t{loadU32(out.bytes.data())} - static_cast<int64_t>(unpacked(out.bytes).size()),
              int64_t{loadU32(original.data())} - static_cast<int64_t>(unpacked(original).size()));
  }
}

// A case's name as a test name: its letters and digits.
std::string testName(const char* text) {
  // GoogleTest does not accept spaces or punctuation in these names and wants them unique within a
  // suite, so two cases must differ in more than punctuation. "8-bit bitmap, one pixel" becomes
  // "8bitbitmaponepixel".
  std::string name;
  for (const char* p = text; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Formats, Edit, testing::ValuesIn(editCases()),
                         [](const testing::TestParamInfo<EditCase>& param) { return testName(param.param.name); });

// ---- what a rebuild keeps

// Every sample and fixture that our plugins read, rebuilt without an edit,
// is the same file; and so is one whose frames are all given back as they
// decoded (an editor re-saving every file, palettes reordered or not: the
// colours map back to the same entries).
TEST(Rebuild, UneditedAndResavedFramesGiveTheSameBytes) {
  TempDir folder;
  std::string error;
  samples::writeSamples(folder.path(), error);
  ASSERT_EQ(error, "");
  std::vector<std::pair<ImageFormat, Bytes>> files = {
      {ImageFormat::Sprite, codedSprite()},     {ImageFormat::Sprite, plainSprite()},
      {ImageFormat::Bitmap, bitmap(8)},         {ImageFormat::Bitmap, bitmap(24)},
      {ImageFormat::PackedSheet, atlasSheet()}, {ImageFormat::PackedSheet, spanSheet(1)},
      {ImageFormat::PackedSheet, spanSheet(2)}, {ImageFormat::Dmm, dmm()}};
  for (const char* name : {"sprites/walker.spr", "sprites/rings.spr", "sprites/checker.spr", "bitmaps/gradient.bmp",
                           "bitmaps/target.bmp", "bitmaps/board-top-down.bmp", "sheets/atlas.dtx.zip",
                           "sheets/pulse.dtx", "maps/valley.dmm", "maps/hills.dmm"}) {
    // The plugin alone does not settle the format, since tilesheet reads packed sheets and .dmm
    // images; the file name is passed along to tell them apart.
    const auto format = plughost::rebuild::imageFormatOf(std::string_view(name).ends_with(".spr")   ? "palimage"
                                                         : std::string_view(name).ends_with(".bmp") ? "dibimage"
                                                                                                    : "tilesheet",
                                                         name);
    files.emplace_back(*format, readFileBytes(folder.path() / name));
  }
  Scratch scratch;
  for (size_t k = 0; k < files.size(); ++k) {
    const auto& [format, bytes] = files[k];
    const MapOptions options = converted(format, {});
    // With no edits the whole file has to come back, for packed sheets the compressed stream too.
    // In a failure message, files 0 to 7 are the fixtures in the order above and the samples
    // follow from 8.
    const plughost::rebuild::Outcome unedited =
        plughost::rebuild::rebuildImage(scratch.checker, format, bytes, {}, options);
    ASSERT_TRUE(unedited) << k << ": " << unedited.refusal;
    EXPECT_EQ(unedited.bytes, bytes) << "file " << k;
    FrameEdits all;
    const auto frames = pictures(format, bytes, options);
    for (size_t i = 0; i < frames.size(); ++i) all[static_cast<int32_t>(i)] = frames[i];
    const plughost::rebuild::Outcome resaved =
        plughost::rebuild::rebuildImage(scratch.checker, format, bytes, all, options);
    ASSERT_TRUE(resaved) << k << ": " << resaved.refusal;
    // After a re-save only the sheet inside has to match, not the compressed stream around it.
    if (format == ImageFormat::PackedSheet)
      EXPECT_EQ(unpacked(resaved.bytes), unpacked(bytes)) << "file " << k;
    else
      EXPECT_EQ(resaved.bytes, bytes) << "file " << k;
  }
}

// ---- refusals

struct RefusalCase {
  const char* name;
  ImageFormat format;
  std::function<Bytes()> make;
  // Gets the decoded frames and returns the edits to try, so a case can edit several frames or
  // name one that is not there.
  std::function<FrameEdits(const std::vector<RgbaImage>&)> edits;
  MapOptions options;
  // Text that must occur somewhere in the refusal; it need not be the whole message.
  const char* says;
};

std::vector<RefusalCase> refusalCases() {
  // Makes the edits function for the common case: a copy of one decoded frame, changed and
  // returned under its own number. Both arguments are captured by value, as the function is called
  // after refusalCases has returned.
  const auto one = [](int32_t frame, std::function<void(RgbaImage&)> edit) {
    return [=](const std::vector<RgbaImage>& frames) {
      RgbaImage f = frames[static_cast<size_t>(frame)];
      edit(f);
      return FrameEdits{{frame, f}};
    };
  };
  return {
      {"a colour not in the palette",
       ImageFormat::Sprite,
       codedSprite,
       one(1,
           [](RgbaImage& f) {
             // One step of blue away from palette entry 10, which is 10, 245, 70: without the
             // nearest option only an exact colour will do.
             setPixel(f, 2, 1, {10, 245, 71, 255});
           }),
       {},
       "frame 1: 1 pixel is of a colour not in the palette (x 2, y 1: #0AF547)"},
      {"many colours not in the palette: counted, the first few named",
       ImageFormat::Sprite,
       codedSprite,
       one(1,
           [](RgbaImage& f) {
             // Five different colours, with blue 71 to 75. The message counts all five but names
             // the first three.
             for (uint32_t x = 0; x < 5; ++x) setPixel(f, x, 0, {10, 245, static_cast<uint8_t>(71 + x), 255});
           }),
       {},
       "frame 1: 5 pixels are of a colour not in the palette (x 0, y 0: #0AF547; x 1, y 0: #0AF548; x 2, y 0: "
       "#0AF549; ...)"},
      {"a transparent pixel in a 24-bit bitmap without a key colour",
       ImageFormat::Bitmap,
       [] { return bitmap(24); },
       one(0,
           [](RgbaImage& f) {
             // No key colour is set, so a 24-bit file has no value that would decode as
             // transparent.
             setPixel(f, 1, 1, {0, 0, 200, 0});
           }),
       {},
       "x 1, y 1: transparent"},
      {"partial transparency",
       ImageFormat::Bitmap,
       [] { return bitmap(8); },
       one(0,
           [](RgbaImage& f) {
             // The colour is entry 0 of the bitmap's palette, so the alpha of 128 is the only
             // thing to refuse.
             setPixel(f, 1, 1, {0, 0, 200, 128});
           }),
       {},
       "partly transparent"},
      {"a kind-0 rectangle of another size",
       ImageFormat::PackedSheet,
       atlasSheet,
       one(1, [](RgbaImage& f) { f = resizedTo(f, 9, 8, {}); }),
       {},
       "cannot change size"},
      {"two kind-0 frames overlapping with different pixels",
       ImageFormat::PackedSheet,
       atlasSheet,
       [](const std::vector<RgbaImage>& frames) {
         RgbaImage a = frames[0], b = frames[2];
         setPixel(a, 5, 5, {0, 0, 0, 0});        // (5, 5) of the sheet
         setPixel(b, 1, 1, {0xF0, 0, 0, 0xF0});  // the same place
         return FrameEdits{{0, a}, {2, b}};
       },
       {},
       "frame 2 and frame 0 overlap in the sheet with different pixels"},
      {"a kind-0 edit that would change a frame not edited",
       ImageFormat::PackedSheet,
       atlasSheet,
       one(2,
           [](RgbaImage& f) {
             // The frame's (0, 0) is (4, 4) of the sheet, which is also frame 0's (4, 4). Frame 0
             // is not among the edits, so it has to stay as it was and the edit cannot be written.
             setPixel(f, 0, 0, {0, 0, 0, 0});
           }),
       {},
       "frame 2's edit would change frame 0"},
      {"a frame the file does not have",
       ImageFormat::Sprite,
       codedSprite,
       [](const std::vector<RgbaImage>& frames) {
         // The sprite has frames 0 to 2, so 3 is the first number past the end. The picture itself
         // is a good one, which leaves the number as the only reason to refuse.
         return FrameEdits{{3, frames[0]}};
       },
       {},
       "does not have"},
  };
}

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, SaysWhyAndWritesNothing) {
  const RefusalCase& c = GetParam();
  const MapOptions options = converted(c.format, c.options);
  const Bytes original = c.make();
  Scratch scratch;
  const plughost::rebuild::Outcome out = plughost::rebuild::rebuildImage(
      scratch.checker, c.format, original, c.edits(pictures(c.format, original, options)), options);
  EXPECT_FALSE(out);
  EXPECT_NE(out.refusal.find(c.says), std::string::npos) << out.refusal;
  EXPECT_TRUE(out.bytes.empty());
  // Looked at while scratch is still alive, so the files must have been removed by the rebuild and
  // not by the directory's own clean-up. The pictures were decoded through another directory.
  EXPECT_TRUE(std::filesystem::is_empty(scratch.dir.path()));  // the check's files are gone
}

INSTANTIATE_TEST_SUITE_P(Edits, Refusal, testing::ValuesIn(refusalCases()),
                         [](const testing::TestParamInfo<RefusalCase>& param) { return testName(param.param.name); });

// Under nearest, the colour the palette lacks takes its nearest entry
// (10, 245, 70 is entry 10) and is counted; transparency still maps to entry 0.
TEST(Rebuild, NearestMapsAColourThePaletteLacks) {
  const Bytes original = codedSprite();
  auto frames = pictures(ImageFormat::Sprite, original, {});
  setPixel(frames[1], 2, 1, {10, 245, 71, 255});
  // Alpha 0 decides, and the colour under it is ignored. The palette's nearest entry is not looked
  // up for this pixel, so the count below stays at 1.
  setPixel(frames[1], 0, 2, {9, 9, 9, 0});
  MapOptions nearest;
  nearest.nearest = true;
  Scratch scratch;
  const auto out =
      plughost::rebuild::rebuildImage(scratch.checker, ImageFormat::Sprite, original, {{1, frames[1]}}, nearest);
  ASSERT_TRUE(out) << out.refusal;
  EXPECT_EQ(out.summary.nearestPixels, 1u);
  const auto after = pictures(ImageFormat::Sprite, out.bytes, {});
  // From here on frames[1] is the picture expected back: the two painted pixels are replaced by
  // the palette colours they should have become.
  setPixel(frames[1], 2, 1, {10, 245, 70, 255});
  setPixel(frames[1], 0, 2, {0, 255, 0, 0});  // entry 0, transparent
  EXPECT_EQ(after[1].pixels, frames[1].pixels);
}

// The check itself: a file that does not decode to what was meant is refused.
TEST(Rebuild, TheCheckRefusesAFileThatDecodesOtherwise) {
  const Bytes original = plainSprite();
  plughost::rebuild::Draft draft;
  draft.bytes = original;
  // The bytes are left as they were, so frame 1 still ends in index 7 where 99 is expected. That
  // is the sixth pixel of a frame 3 wide, (2, 1), the place the message has to name.
  draft.expected[1] = {3, 2, ColourType::Indexed, {1, 2, 3, 4, 5, 99}};
  Scratch scratch;
  try {
    plughost::rebuild::checkImage(scratch.checker, ImageFormat::Sprite, original, draft);
    // Reached only if checkImage returns; it reports a mismatch by throwing Refused, not through
    // an Outcome.
    ADD_FAILURE() << "the check passed";
  } catch (const plughost::rebuild::Refused& r) {
    EXPECT_NE(std::string(r.what()).find("decodes frame 1 differently from what was meant, first at x 2, y 1"),
              std::string::npos)
        << r.what();
  }
}

// ---- archives

// PACK: members at chosen offsets with slack between them; member 1 grows.
TEST(RebuildArchive, PackMemberReplacedInPlaceWithTheRestMoved) {
  // The members take up 1000 to 1009, 1020 to 1039 and 1050 to 1054, which leaves ten bytes of
  // slack after each of the first two.
  plughost::writers::PackArchive pack;
  pack.layout = plughost::writers::PackLayout::Entry72;
  pack.members = {
      {"a.bmp", Bytes(10, 0xA1), 1000, {}}, {"b.bmp", Bytes(20, 0xB2), 1020, {}}, {"c.bmp", Bytes(5, 0xC3), 1050, {}}};
  const Bytes original = plughost::writers::writePack(pack);
  const Bytes member(33, 0x42);
  Scratch scratch;
  ASSERT_EQ(plughost::rebuild::rebuildPack(scratch.checker, original, {}).bytes, original);
  const auto out = plughost::rebuild::rebuildPack(scratch.checker, original, {{1, member}});
  ASSERT_TRUE(out) << out.refusal;
  // Member 1 grows from 20 to 33 bytes, so the file grows by the same 13.
  ASSERT_EQ(out.bytes.size(), original.size() + 13);
  // The slack before and after member 1 stays; member 2 moves by 13 bytes; its entry says so.
  EXPECT_TRUE(std::equal(original.begin() + 1040, original.end(), out.bytes.begin() + 1053));
  EXPECT_TRUE(std::equal(member.begin(), member.end(), out.bytes.begin() + 1020));
  // Reads a field of an entry in the table: 8 bytes of head, then 72 an entry, with the offset at
  // 64 and the size at 68. Entry 2's offset is therefore at 8 + 144 + 64 = 216.
  const auto field = [&](const Bytes& b, size_t entry, size_t at) {
    return loadU32(b.data() + 8 + 72 * entry + 64 + at);
  };
  EXPECT_EQ(field(out.bytes, 1, 4), 33u);
  EXPECT_EQ(field(out.bytes, 2, 0), 1063u);
  EXPECT_EQ(field(out.bytes, 0, 0), 1000u);
  // Up to member 1 only two bytes may differ: the low byte of its size, 20 to 33, and the low byte
  // of member 2's offset, 0x041A to 0x0427.
  EXPECT_EQ(differingBytes(Bytes(original.begin(), original.begin() + 1020),
                           Bytes(out.bytes.begin(), out.bytes.begin() + 1020)),
            2u);
}

// TEX: the samples' archive; a member of data file 0 replaced; data file 1 is
// not touched, and the index changes in that entry and the offsets after it.
TEST(RebuildArchive, TexMemberReplacedInItsDataFile) {
  TempDir folder;
  std::string error;
  samples::writeSamples(folder.path(), error);
  plughost::rebuild::TexFiles original{readFileBytes(folder.path() / "data/TEX.DAT"), {}};
  const std::map<int32_t, Bytes> members = {{1, {0x10, 0, 0, 0, 9, 8, 7}}};
  std::string refusal;
  // The index alone tells which data files the edit touches, so a caller can load just those: here
  // file 0.
  const auto needed = plughost::rebuild::texDataFilesFor(original.index, members, refusal);
  ASSERT_EQ(needed, std::set<int32_t>{0}) << refusal;
  original.dataFiles[0] = readFileBytes(folder.path() / "data/TEX0.DAT");
  Scratch scratch;
  const auto out = plughost::rebuild::rebuildTex(scratch.checker, original, members);
  ASSERT_TRUE(out) << out.refusal;
  // Only the data file that was rebuilt is handed back; the caller keeps the others as they are.
  ASSERT_EQ(out.files.dataFiles.size(), 1u);
  EXPECT_EQ(out.files.index.size(), original.index.size());
  EXPECT_NE(out.files.dataFiles.at(0), original.dataFiles.at(0));
  EXPECT_FALSE(plughost::rebuild::rebuildTex(scratch.checker, original, {{1, {1, 2}}}));  // shorter than its lead word
  EXPECT_FALSE(
      plughost::rebuild::rebuildTex(scratch.checker, {original.index, {}}, members));  // its data file not given
}

// The round trip of an archive member: fetched through the plugin, a frame
// edited and written back into the member, the member into the archive;
// the rebuilt archive, read by the plugins again, lists the same names and
// gives the edited frame and every other member as before.
struct MemberCase {
  const char* archive;  // in the samples
  const char* plugin;
  // The member's position in the plugin's listing, which is also its number for the rebuilders.
  int32_t member;
  ImageFormat format;
};

TEST(RebuildArchive, AnEditedMemberComesBackThroughThePlugins) {
  TempDir folder;
  std::string error;
  samples::writeSamples(folder.path(), error);
  for (const MemberCase& c : {MemberCase{"data/TEX.DAT", "splitarchive", 4, ImageFormat::PackedSheet},
                              MemberCase{"packs/things.bin", "flatarchive", 2, ImageFormat::Bitmap}}) {
    SCOPED_TRACE(c.archive);
    const auto archivePath = folder.path() / c.archive;
    // Stays open until the end of the round, because the untouched members are fetched from it
    // again for the comparison.
    const Opened before = openFile(plugin(c.plugin), archivePath);
    const Listing listing = fetchList(before);
    ASSERT_EQ(listing.code, ResultCode::Ok);
    const Bytes block = fetchMember(before, c.member).bytes;

    const MapOptions options = converted(c.format, {});
    std::vector<RgbaImage> frames = pictures(c.format, block, options);
    // The first opaque pixel erased (the sheet), or the first pixel not white made white (the bitmap).
    const std::array<uint8_t, 4> paint =
        c.format == ImageFormat::Bitmap ? std::array<uint8_t, 4>{255, 255, 255, 255} : std::array<uint8_t, 4>{};
    auto& px = frames[0].pixels;
    size_t at = 0;
    // Steps a pixel at a time to one that the paint will really change: for the bitmap past pixels
    // already opaque white, for the sheet past those that are not fully opaque.
    while (at < px.size() && (c.format == ImageFormat::Bitmap ? std::equal(paint.begin(), paint.end(), px.begin() + at)
                                                              : px[at + 3] != 255))
      at += 4;
    ASSERT_LT(at, px.size());
    std::copy(paint.begin(), paint.end(), px.begin() + static_cast<ptrdiff_t>(at));
    Scratch scratch;
    const auto member = plughost::rebuild::rebuildImage(scratch.checker, c.format, block, {{0, frames[0]}}, options);
    ASSERT_TRUE(member) << member.refusal;
    // If the edit had left the member as it was, the comparisons below would hold without proving
    // anything.
    ASSERT_NE(member.bytes, block);

    TempDir out;
    std::filesystem::path rebuiltPath;
    if (c.format == ImageFormat::Bitmap) {
      const auto pack =
          plughost::rebuild::rebuildPack(scratch.checker, readFileBytes(archivePath), {{c.member, member.bytes}});
      ASSERT_TRUE(pack) << pack.refusal;
      rebuiltPath = out.write("things.bin", pack.bytes);
    } else {
      plughost::rebuild::TexFiles files{readFileBytes(archivePath), {}};
      std::string refusal;
      for (int32_t n : plughost::rebuild::texDataFilesFor(files.index, {{c.member, member.bytes}}, refusal))
        files.dataFiles[n] = readFileBytes(archivePath.parent_path() / plughost::writers::texDataFileName(n));
      const auto tex = plughost::rebuild::rebuildTex(scratch.checker, files, {{c.member, member.bytes}});
      ASSERT_TRUE(tex) << tex.refusal;
      // The whole folder is copied first, then the rebuilt data files and the index are written
      // over it. The other way round, the copy would put the old files back; without it, the data
      // files that were not rebuilt would be missing.
      for (const auto& entry : std::filesystem::directory_iterator(archivePath.parent_path()))
        out.write(entry.path().filename().string(), readFileBytes(entry.path()));
      for (const auto& [n, bytes] : tex.files.dataFiles) out.write(plughost::writers::texDataFileName(n), bytes);
      rebuiltPath = out.write("TEX.DAT", tex.files.index);
    }

    const Opened after = openFile(plugin(c.plugin), rebuiltPath);
    const Listing relisted = fetchList(after);
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(relisted.entries.size(), listing.entries.size());
    for (size_t i = 0; i < listing.entries.size(); ++i) {
      EXPECT_EQ(entryName(relisted.entries[i]), entryName(listing.entries[i]));
      const Bytes now = fetchMember(after, static_cast<int32_t>(i)).bytes;
      if (static_cast<int32_t>(i) == c.member) {
        // The member has to come out byte for byte as it went in, and still decode to the edited
        // picture.
        EXPECT_EQ(now, member.bytes);
        EXPECT_EQ(pictures(c.format, now, options)[0].pixels, frames[0].pixels);
      } else {
        EXPECT_EQ(now, fetchMember(before, static_cast<int32_t>(i)).bytes) << "member " << i;
      }
    }
  }
}

}  // namespace
