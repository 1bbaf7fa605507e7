// The road a host takes through a TEX archive of texture sheets: splitarchive
// lists the members and hands one out as a block, and tilesheet opens that
// block from memory under the member's name and decodes its frames.
#include <gtest/gtest.h>

#include "sheet_writer.h"
#include "test_support.h"
#include "tex_writer.h"

namespace {

using plughost::writers::TexIndex;
using plughost::writers::TexMember;

struct Frame {
  int32_t width = 0;
  int32_t height = 0;
  Bytes pixels;   // as the host receives them
  Bytes palette;  // indexed frames: the 1024-byte palette block
};

struct SheetMember {
  std::string name;
  Bytes packed;  // the packed sheet: declared length, then the zlib stream
  ColourType colourType = ColourType::Rgb;
  int32_t bitsPerPixel = 0;
  std::vector<Frame> frames;
};

// Kind 1: span-coded 5-6-5 frames; pixels no span covers stay black.
SheetMember spanSheet() {
  plughost::writers::SpanSheet sheet;
  sheet.kind = 1;
  sheet.frames.push_back(
      {3, 2, {{0, 0, 3}, {1, 1, 2}}, plughost::writers::wordBytes({0xF800, 0x07E0, 0x001F, 0xFFFF, 0x8410})});
  sheet.frames.push_back(
      {4, 3, {{2, 0, 2}, {0, 2, 4}}, plughost::writers::wordBytes({0x1234, 0xABCD, 0x0001, 0x0020, 0x0800, 0xF81F})});
  const Frame first{3, 2, {0xF8, 0, 0, 0, 0xFC, 0, 0, 0, 0xF8, 0, 0, 0, 0xF8, 0xFC, 0xF8, 0x80, 0x80, 0x80}, {}};
  const Frame second{4,
                     3,
                     {0, 0, 0, 0, 0, 0, 0x10, 0x44, 0xA0, 0xA8, 0x78, 0x68,  // row 0
                      0, 0, 0, 0, 0, 0, 0,    0,    0,    0,    0,    0,     // row 1: no span
                      0, 0, 8, 0, 4, 0, 8,    0,    0,    0xF8, 0,    0xF8},
                     {}};
  return {"tiles\\span.dtx",
          plughost::writers::packSheet(plughost::writers::writeSpanSheet(sheet)),
          ColourType::Rgb,
          24,
          {first, second}};
}

// Kind 2: span-coded palette indices with the sheet's 5-6-5 palette.
SheetMember indexedSheet() {
  plughost::writers::SpanSheet sheet;
  sheet.kind = 2;
  sheet.palette[9] = 0xF800;
  sheet.palette[200] = 0x07E0;
  sheet.palette[3] = 0x001F;
  sheet.palette[255] = 0xFFFF;
  sheet.palette[17] = 0x8410;
  // Pixel 0 of row 0 is covered by no span and stays index 0.
  sheet.frames.push_back({5, 2, {{1, 0, 4}, {0, 1, 5}}, {9, 200, 3, 255, 17, 18, 19, 20, 128}});
  Bytes palette(1024, 0);
  const std::pair<size_t, Bytes> entries[] = {{9, {0, 0xF8, 0, 0}},
                                              {200, {0, 0, 0xFC, 0}},
                                              {3, {0, 0, 0, 0xF8}},
                                              {255, {0, 0xF8, 0xFC, 0xF8}},
                                              {17, {0, 0x80, 0x80, 0x80}}};
  for (const auto& [k, entry] : entries) std::copy(entry.begin(), entry.end(), palette.begin() + 4 * k);
  const Frame frame{5, 2, {0, 9, 200, 3, 255, 17, 18, 19, 20, 128}, palette};
  return {"ui\\icons.dtx",
          plughost::writers::packSheet(plughost::writers::writeSpanSheet(sheet)),
          ColourType::Indexed,
          8,
          {frame}};
}

// Kind 0: rectangles of a 4-4-4-4 sheet image of two tiles side by side; the
// first rectangle crosses from the first stored tile into the second.
SheetMember atlasSheet() {
  constexpr uint32_t kWidth = 512;
  std::vector<uint16_t> image(kWidth * 256, 0x5555);
  const uint16_t crossing[] = {0xF123, 0x0F0F, 0x8421, 0xFFFF};  // row 5, columns 254 to 257
  std::copy(std::begin(crossing), std::end(crossing), image.begin() + 5 * kWidth + 254);
  image[200 * kWidth + 300] = 0x1234;
  image[200 * kWidth + 301] = 0x0001;
  image[201 * kWidth + 300] = 0xA000;
  image[201 * kWidth + 301] = 0x00F0;
  plughost::writers::AtlasSheet sheet;
  sheet.sheetWidth = static_cast<int16_t>(kWidth);
  sheet.sheetHeight = 256;
  sheet.tiles = plughost::writers::tileOrder(image, 2, 1);
  sheet.frames = {{254, 5, 4, 1}, {300, 200, 2, 2}};
  const Frame first{
      4, 1, {0x10, 0x20, 0x30, 0xF0, 0xF0, 0, 0xF0, 0, 0x40, 0x20, 0x10, 0x80, 0xF0, 0xF0, 0xF0, 0xF0}, {}};
  const Frame second{2, 2, {0x20, 0x30, 0x40, 0x10, 0, 0, 0x10, 0, 0, 0, 0, 0xA0, 0, 0xF0, 0, 0}, {}};
  return {"atlas.dtx",
          plughost::writers::packSheet(plughost::writers::writeAtlasSheet(sheet)),
          ColourType::Rgba,
          32,
          {first, second}};
}

TEST(SplitarchiveRoad, PackedSheetMembersDecodeThroughTilesheet) {
  const std::vector<SheetMember> sheets = {spanSheet(), indexedSheet(), atlasSheet()};
  // Ten members in two data files: the sheets, and plain members around them.
  TexIndex index;
  for (int i = 0; i < 10; ++i) {
    TexMember m;
    m.fileNumber = 3 + i % 2;
    if (i % 3 == 1 && i / 3 < static_cast<int>(sheets.size())) {
      const SheetMember& s = sheets[static_cast<size_t>(i / 3)];
      ASSERT_GE(s.packed.size(), 24u);
      m.name = plughost::writers::texName(s.name);
      // The lead word is the sheet's declared length; the stored bytes its stream.
      m.leadWord = static_cast<int32_t>(s.packed[0] | s.packed[1] << 8 | s.packed[2] << 16 |
                                        static_cast<uint32_t>(s.packed[3]) << 24);
      m.data.assign(s.packed.begin() + 4, s.packed.end());
    } else {
      m.name = plughost::writers::texName("other" + std::to_string(i) + ".wav");
      m.data = Bytes(40 + static_cast<size_t>(i), static_cast<uint8_t>(i));
    }
    index.members.push_back(m);
  }
  TempDir dir;
  const auto files = plughost::writers::writeTex(index);
  for (const auto& [number, bytes] : files.dataFiles)
    dir.write("game/" + plughost::writers::texDataFileName(number), bytes);
  const auto indexPath = dir.write("game/TEX.DAT", files.index).make_preferred();

  Opened archive = openFile(plugin("splitarchive"), indexPath);
  ASSERT_EQ(archive.code, ResultCode::Ok);
  ASSERT_EQ(archive.kind, static_cast<int32_t>(ContentKind::Archive));
  const Listing list = fetchList(archive);
  ASSERT_EQ(list.code, ResultCode::Ok);
  ASSERT_EQ(list.counts.memberCount, 10);

  const Plugin& tilesheet = plugin("tilesheet");
  for (size_t s = 0; s < sheets.size(); ++s) {
    const SheetMember& sheet = sheets[s];
    SCOPED_TRACE(sheet.name);
    const FileEntry& entry = list.entries[3 * s + 1];
    const std::u16string name = entryName(entry);
    EXPECT_EQ(name, utf8ToUtf16(sheet.name));
    const Member member = fetchMember(archive, int32_t{entry.index});
    ASSERT_EQ(member.code, ResultCode::Ok);
    EXPECT_EQ(member.bytes, sheet.packed) << "the member block is the packed sheet as written";
    EXPECT_EQ(uint64_t{entry.firstSize}, member.bytes.size());

    Opened opened = openMemory(tilesheet, name, member.bytes);
    ASSERT_EQ(opened.code, ResultCode::Ok);
    const size_t frameCount = sheet.frames.size();
    EXPECT_EQ(opened.kind, static_cast<int32_t>(frameCount == 1 ? ContentKind::SingleImage : ContentKind::MultiImage));
    ImageInfo info{};
    ASSERT_EQ(tilesheet.getImageInfo(opened.handle, &info, -1), ResultCode::Ok);
    EXPECT_EQ(info.colourType, static_cast<int32_t>(sheet.colourType));
    EXPECT_EQ(info.bitsPerPixel, sheet.bitsPerPixel);
    EXPECT_EQ(info.imageCount, static_cast<int32_t>(frameCount));
    for (size_t f = 0; f < frameCount; ++f) {
      const Frame& expected = sheet.frames[f];
      const Image image = fetchImage(opened, static_cast<int32_t>(f));
      ASSERT_EQ(image.code, ResultCode::Ok) << f;
      EXPECT_EQ(image.header.width, expected.width) << f;
      EXPECT_EQ(image.header.height, expected.height) << f;
      EXPECT_EQ(image.pixels, expected.pixels) << f;
      EXPECT_EQ(image.hasPalette, !expected.palette.empty()) << f;
      if (!expected.palette.empty()) {
        EXPECT_EQ(image.palette, expected.palette) << f;
      }
    }
  }
}

}  // namespace
