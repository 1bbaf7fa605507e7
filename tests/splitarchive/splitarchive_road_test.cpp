// The road a host takes through a TEX archive of texture sheets: splitarchive
// lists the members and hands one out as a block, and tilesheet opens that
// block from memory under the member's name and decodes its frames.
#include <gtest/gtest.h>

#include "sheet_writer.h"
#include "test_support.h"
#include "tex_writer.h"

namespace {

using writers::TexIndex;
using writers::TexMember;

Bytes rgbOf565(uint16_t w) {
  return {static_cast<uint8_t>((w >> 8) & 0xF8), static_cast<uint8_t>((w >> 3) & 0xFC),
          static_cast<uint8_t>((w << 3) & 0xF8)};
}

Bytes rgbaOf4444(uint16_t w) {
  return {static_cast<uint8_t>(((w >> 8) & 0x0F) << 4), static_cast<uint8_t>(((w >> 4) & 0x0F) << 4),
          static_cast<uint8_t>((w & 0x0F) << 4), static_cast<uint8_t>(((w >> 12) & 0x0F) << 4)};
}

struct Frame {
  int32_t width = 0;
  int32_t height = 0;
  Bytes pixels;   // as the host receives them
  Bytes palette;  // indexed frames: the 1024-byte palette block
};

struct SheetMember {
  std::string name;
  Bytes packed;  // the packed sheet: declared length, then the zlib stream
  int32_t colourType = 0;
  int32_t bitsPerPixel = 0;
  std::vector<Frame> frames;
};

uint16_t word(uint32_t seed) { return static_cast<uint16_t>(seed * 2654435761u >> 11); }

// Kind 1: span-coded 5-6-5 frames; pixels no span covers stay black.
SheetMember spanSheet() {
  writers::SpanSheet sheet;
  sheet.kind = 1;
  SheetMember m{"tiles\\span.dtx", {}, static_cast<int32_t>(ColourType::Rgb), 24, {}};
  const std::vector<std::vector<writers::SheetSpan>> spans = {{{0, 0, 3}, {1, 1, 2}}, {{2, 0, 2}, {0, 2, 4}}};
  const int32_t sizes[][2] = {{3, 2}, {4, 3}};
  uint32_t seed = 1;
  for (size_t f = 0; f < spans.size(); ++f) {
    writers::SpanFrame frame;
    frame.width = sizes[f][0];
    frame.height = sizes[f][1];
    frame.spans = spans[f];
    Frame expected{frame.width, frame.height, Bytes(static_cast<size_t>(frame.width * frame.height * 3), 0), {}};
    std::vector<uint16_t> words;
    for (const auto& s : frame.spans) {
      for (uint32_t j = 0; j < s.count; ++j) {
        const uint16_t w = word(seed++);
        words.push_back(w);
        const Bytes rgb = rgbOf565(w);
        std::copy(rgb.begin(), rgb.end(), expected.pixels.begin() + 3 * (s.y * frame.width + s.x + j));
      }
    }
    frame.pixels = writers::wordBytes(words);
    sheet.frames.push_back(frame);
    m.frames.push_back(expected);
  }
  m.packed = writers::packSheet(writers::writeSpanSheet(sheet));
  return m;
}

// Kind 2: span-coded palette indices with the sheet's 5-6-5 palette.
SheetMember indexedSheet() {
  writers::SpanSheet sheet;
  sheet.kind = 2;
  for (size_t k = 0; k < 256; ++k) sheet.palette[k] = word(static_cast<uint32_t>(k) + 900);
  Bytes palette(1024, 0);
  for (size_t k = 0; k < 256; ++k) {
    const Bytes rgb = rgbOf565(sheet.palette[k]);
    std::copy(rgb.begin(), rgb.end(), palette.begin() + 4 * k + 1);
  }
  writers::SpanFrame frame;
  frame.width = 5;
  frame.height = 2;
  frame.spans = {{1, 0, 4}, {0, 1, 5}};
  frame.pixels = {9, 200, 3, 255, 17, 18, 19, 20, 128};
  // Pixel 0 of row 0 is covered by no span and stays index 0.
  const Frame expected{5, 2, {0, 9, 200, 3, 255, 17, 18, 19, 20, 128}, palette};
  sheet.frames.push_back(frame);
  SheetMember m{"ui\\icons.dtx",
                writers::packSheet(writers::writeSpanSheet(sheet)),
                static_cast<int32_t>(ColourType::Indexed),
                8,
                {expected}};
  return m;
}

// Kind 0: rectangles of a 4-4-4-4 sheet image of two tiles side by side; the
// first rectangle crosses from the first stored tile into the second.
SheetMember atlasSheet() {
  constexpr uint32_t kColumns = 2, kRows = 1, kWidth = 256 * kColumns;
  std::vector<uint16_t> image(kWidth * 256 * kRows);
  for (size_t i = 0; i < image.size(); ++i) image[i] = word(static_cast<uint32_t>(i) + 5);
  writers::AtlasSheet sheet;
  sheet.sheetWidth = static_cast<int16_t>(kWidth);
  sheet.sheetHeight = static_cast<int16_t>(256 * kRows);
  sheet.tiles = writers::tileOrder(image, kColumns, kRows);
  sheet.frames = {{250, 5, 12, 3}, {300, 200, 2, 2}};
  SheetMember m{"atlas.dtx", {}, static_cast<int32_t>(ColourType::Rgba), 32, {}};
  for (const auto& r : sheet.frames) {
    Frame expected{r.width, r.height, {}, {}};
    for (int y = 0; y < r.height; ++y) {
      for (int x = 0; x < r.width; ++x) {
        const Bytes rgba = rgbaOf4444(image[static_cast<size_t>((r.top + y) * kWidth + r.left + x)]);
        expected.pixels.insert(expected.pixels.end(), rgba.begin(), rgba.end());
      }
    }
    m.frames.push_back(expected);
  }
  m.packed = writers::packSheet(writers::writeAtlasSheet(sheet));
  return m;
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
      m.name = writers::texName(s.name);
      // The lead word is the sheet's declared length; the stored bytes its stream.
      m.leadWord = static_cast<int32_t>(s.packed[0] | s.packed[1] << 8 | s.packed[2] << 16 |
                                        static_cast<uint32_t>(s.packed[3]) << 24);
      m.data.assign(s.packed.begin() + 4, s.packed.end());
    } else {
      m.name = writers::texName("other" + std::to_string(i) + ".wav");
      m.data = Bytes(40 + static_cast<size_t>(i), static_cast<uint8_t>(i));
    }
    index.members.push_back(m);
  }
  TempDir dir;
  const auto files = writers::writeTex(index);
  for (const auto& [number, bytes] : files.dataFiles) dir.write("game/" + writers::texDataFileName(number), bytes);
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
    EXPECT_EQ(info.colourType, sheet.colourType);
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
