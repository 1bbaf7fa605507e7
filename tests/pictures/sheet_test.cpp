// Sprite sheets, their atlas text and the JSON strings in it.
#include <gtest/gtest.h>

#include <string>

#include "atlas_json.h"
#include "fixtures.h"
#include "json_text.h"
#include "json_value.h"
#include "sprite_sheet.h"

using namespace plughost::pictures;
using plughost::text::jsonString;
using plughost::text::JsonStringForm;

namespace {

// Builds a sheet and reports a refusal as a test failure without stopping the caller. Some callers
// pass temporary pictures, so the sheet they go on to use must not point back into the frames.
Sheet sheetOf(const std::vector<Picture>& frames, const Transparency& transparency = {}) {
  std::vector<PixelView> views;
  for (const Picture& frame : frames) views.push_back(frame.view());
  Sheet sheet;
  std::string error;
  EXPECT_TRUE(buildSheet(views, transparency, sheet, error)) << error;
  return sheet;
}

}  // namespace

TEST(SpriteSheet, ColumnsKeepTheSheetNearSquare) {
  struct Case {
    uint32_t count, cellWidth, cellHeight, columns;
  };
  // With the 1-pixel gaps, 12 cells of 30 x 10 make 61 x 65 in 2 columns but 92 x 43 in 3. Where
  // two layouts are the same shape turned round, the wider one is expected: 10 square cells go
  // into 4 columns and 3 rows, not 3 and 4.
  const Case cases[] = {
      {1, 10, 10, 1},  {2, 10, 10, 2},  {4, 10, 10, 2},  {9, 10, 10, 3},  {10, 10, 10, 4}, {16, 8, 8, 4},
      {3, 100, 10, 1}, {3, 10, 100, 3}, {12, 30, 10, 2}, {12, 10, 30, 6}, {7, 1, 1, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sheetColumns(c.count, c.cellWidth, c.cellHeight), c.columns)
        << c.count << " cells of " << c.cellWidth << "x" << c.cellHeight;
}

TEST(SpriteSheet, RectanglesCutOutTheFramesAndTheRestIsBlank) {
  const Picture palette = makePicture(ColourType::Indexed, 1, 1, 9);
  std::vector<Picture> frames;
  for (uint32_t i = 0; i < 8; ++i) {
    // The sizes vary so that no single frame fills a whole cell: frame 7 is 6 x 3 and has the
    // greatest width, frame 2 is 5 x 4 and has the greatest height. Together they set the cell of
    // 6 x 4.
    frames.push_back(i == 3 ? Picture{} : makePicture(ColourType::Indexed, 3 + i % 4, 2 + i % 3, i + 1));
    // Set on the empty picture as well, so that all eight agree on type and palette and the sheet
    // stays indexed.
    frames.back().type = ColourType::Indexed;
    frames.back().palette = palette.palette;
  }
  const Sheet sheet = sheetOf(frames);
  // The empty frame keeps its place in the list, so rectangles and frames share one index.
  ASSERT_EQ(sheet.frames.size(), frames.size());
  EXPECT_EQ(sheet.image.type, ColourType::Indexed);
  EXPECT_EQ(sheet.image.palette, palette.palette);
  // Seven cells of 6 x 4 with 1 pixel between: 2 columns and 4 rows are
  // 13 x 19, closer to square than 3 and 3 (20 x 14).
  EXPECT_EQ(sheet.image.width, 2u * 6 + 1);
  EXPECT_EQ(sheet.image.height, 4u * 4 + 3);
  // Records which frame covers each sheet pixel, with -1 for none. It serves twice: to find
  // overlaps while the frames are walked, and to find the blank pixels afterwards.
  std::vector<int> owner(sheet.image.pixels.size(), -1);
  for (size_t i = 0; i < frames.size(); ++i) {
    const Rect& r = sheet.frames[i];
    SCOPED_TRACE(i);
    if (i == 3) {
      // The OR is 0 only if both width and height are 0.
      EXPECT_EQ(r.width | r.height, 0u);
      continue;
    }
    EXPECT_EQ(r.width, frames[i].width);
    EXPECT_EQ(r.height, frames[i].height);
    // Cells in frame order, row by row, 1 pixel apart.
    const uint32_t cell = static_cast<uint32_t>(i < 3 ? i : i - 1);
    // The steps of 7 and 5 are the cell's 6 and 4 plus the gap.
    EXPECT_EQ(r.x, cell % 2 * 7);
    EXPECT_EQ(r.y, cell / 2 * 5);
    // Fatal, since at is used below as an index into owner and the pixels.
    ASSERT_LE(r.x + r.width, sheet.image.width);
    ASSERT_LE(r.y + r.height, sheet.image.height);
    for (uint32_t y = 0; y < r.height; ++y)
      for (uint32_t x = 0; x < r.width; ++x) {
        const size_t at = size_t{r.y + y} * sheet.image.width + r.x + x;
        EXPECT_EQ(owner[at], -1) << "frames overlap";
        owner[at] = static_cast<int>(i);
        EXPECT_EQ(sheet.image.pixels[at], frames[i].pixels[size_t{y} * r.width + x]);
      }
  }
  for (size_t at = 0; at < owner.size(); ++at)
    if (owner[at] < 0) {
      // Covers the gaps, the rest of a cell beside or below a smaller frame, and the unused eighth
      // cell.
      EXPECT_EQ(sheet.image.pixels[at], 0) << "pixel " << at << " lies outside every frame";
    }
}

// Frames of different types meet in Rgba, and transparency has to be applied while they are
// converted, because the indexes and the key colour are gone afterwards.
TEST(SpriteSheet, MixedFramesAreConvertedToRgba) {
  const std::vector<Picture> frames = {makePicture(ColourType::Rgb, 4, 4, 1),
                                       makePicture(ColourType::Indexed, 2, 3, 2)};
  const Transparency transparency{true, 0x000000};
  const Sheet sheet = sheetOf(frames, transparency);
  EXPECT_EQ(sheet.image.type, ColourType::Rgba);
  for (size_t i = 0; i < frames.size(); ++i) {
    const Rect& r = sheet.frames[i];
    const std::vector<uint8_t> expected = expectedRgba(frames[i].view(), transparency);
    for (uint32_t y = 0; y < r.height; ++y)
      for (uint32_t x = 0; x < r.width * 4; ++x)
        EXPECT_EQ(sheet.image.pixels[(size_t{r.y + y} * sheet.image.width + r.x) * 4 + x],
                  expected[size_t{y} * r.width * 4 + x]);
  }
}

TEST(SpriteSheet, RefusesFramesWithoutPixels) {
  // No width but a height of 3, so one missing dimension is enough to make a frame empty. As the
  // only frame it leaves nothing to place, just like the empty list in the second call.
  const PixelView empty{0, 3, ColourType::Rgb, nullptr, nullptr};
  Sheet sheet;
  std::string error;
  EXPECT_FALSE(buildSheet(std::vector<PixelView>{empty}, {}, sheet, error));
  EXPECT_FALSE(buildSheet(std::vector<PixelView>{}, {}, sheet, error));
  EXPECT_FALSE(error.empty());
}

// Compares the whole text, so order, indentation and the final newline are fixed as well. Cells of
// 3 x 2 go into one column, because 3 x 5 is nearer to square than 7 x 2, and the second frame
// therefore starts at y 3. The empty frame and its name are left out.
TEST(AtlasJson, HashFormWithMetaAndEscapedNames) {
  const Sheet sheet =
      sheetOf({makePicture(ColourType::Rgb, 3, 2, 1), Picture{}, makePicture(ColourType::Rgb, 2, 2, 2)});
  const std::vector<std::string> names = {"walk \"0\".png", "gone", "walk\\1\n.png"};
  std::string text, error;
  ASSERT_TRUE(atlasJson(sheet, names, {"plughost", "1.0", "hero.spr.sheet.png"}, text, error)) << error;
  // In a raw string a backslash is an ordinary character, so the \n in the second name is the
  // two-character escape and not a line break.
  EXPECT_EQ(text, R"({
  "frames": {
    "walk \"0\".png": {
      "frame": {"x": 0, "y": 0, "w": 3, "h": 2},
      "rotated": false,
      "trimmed": false,
      "spriteSourceSize": {"x": 0, "y": 0, "w": 3, "h": 2},
      "sourceSize": {"w": 3, "h": 2}
    },
    "walk\\1\n.png": {
      "frame": {"x": 0, "y": 3, "w": 2, "h": 2},
      "rotated": false,
      "trimmed": false,
      "spriteSourceSize": {"x": 0, "y": 0, "w": 2, "h": 2},
      "sourceSize": {"w": 2, "h": 2}
    }
  },
  "meta": {
    "app": "plughost",
    "version": "1.0",
    "image": "hero.spr.sheet.png",
    "format": "RGB888",
    "size": {"w": 3, "h": 5},
    "scale": "1"
  }
}
)");
}

// Names become the keys of one JSON object, so two frames may not share one, and there has to be a
// name for each frame. A refusal leaves text empty.
TEST(AtlasJson, RefusesNamesThatDoNotMatchTheFrames) {
  const Sheet sheet = sheetOf({makePicture(ColourType::Rgb, 3, 2, 1), makePicture(ColourType::Rgb, 2, 2, 2)});
  std::string text, error;
  EXPECT_FALSE(atlasJson(sheet, std::vector<std::string>{"a", "a"}, {}, text, error));
  EXPECT_FALSE(atlasJson(sheet, std::vector<std::string>{"a"}, {}, text, error));
  EXPECT_TRUE(text.empty());
}

TEST(JsonString, EscapesWhatJsonNeedsAndRepairsBrokenUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\t\n\r\b\f", R"("\t\n\r\b\f")"},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"h\xc3\xa9ros \xe6\x97\xa5 \xf0\x9f\x98\x80", "\"h\xc3\xa9ros \xe6\x97\xa5 \xf0\x9f\x98\x80\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      // Bytes that are not UTF-8: each as the escape of its lone surrogate.
      {"\x80", R"("\udc80")"},                                // lone continuation byte
      {"\xc0\xaf", R"("\udcc0\udcaf")"},                      // overlong '/'
      {"\xed\xa0\x80", R"("\udced\udca0\udc80")"},            // a surrogate
      {"\xf4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},  // above U+10FFFF
      {"ab\xe6\x97", R"("ab\udce6\udc97")"},                  // cut short at the end
      {"caf\xe9", R"("caf\udce9")"},                          // Latin-1, not UTF-8
      {"\xff", R"("\udcff")"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(jsonString(text), expected) << text;
}

TEST(JsonString, OtherFormsKeepTheirOwnBytes) {
  // The manifest's form and the gallery's, on the characters where the forms differ.
  constexpr JsonStringForm manifest{"\n\r\t", U"\x7f\u2028\u2029", true};
  constexpr JsonStringForm gallery{"", U"<", false};
  // Holds U+FFFD as a real character next to the invalid byte 0xff. The character has to pass
  // through unchanged, while the byte becomes an escape.
  const std::string text = "\b\f\n\x1b\x7f<\xe2\x80\xa8\"\\\xc3\xa9\xef\xbf\xbd\xff";
  const std::pair<JsonStringForm, std::string> cases[] = {
      {{}, "\"\\b\\f\\n\\u001b\x7f<\\u2028\\\"\\\\\xc3\xa9\xef\xbf\xbd\\udcff\""},
      {manifest, "\"\\u0008\\u000C\\n\\u001B\\u007F<\\u2028\\\"\\\\\xc3\xa9\xef\xbf\xbd\\uDCFF\""},
      {gallery, "\"\\u0008\\u000c\\u000a\\u001b\x7f\\u003c\xe2\x80\xa8\\\"\\\\\xc3\xa9\xef\xbf\xbd\\udcff\""},
  };
  for (const auto& [form, expected] : cases) EXPECT_EQ(jsonString(text, form), expected);
}

TEST(JsonReader, RefusesWhatIsNotStrictJson) {
  const std::pair<std::string, bool> cases[] = {
      {R"("\ud83d\ude00")", true},
      {"\"a\tb\"", false},             // a raw control character
      {R"("\ud83d")", false},          // a lone high surrogate
      {R"("\ud83d\u0041")", false},    // a high surrogate without its low one
      {R"("\ude00")", false},          // a lone low surrogate
      {R"("\udc7f")", false},          // below the escapes of bytes that are not UTF-8
      {R"("caf\udce9\uDCFF")", true},  // two such escapes
      {R"({"a":1,"a":2})", false},     // a repeated key
      {R"({"a":[1,-2.5e3,true,null]})", true},
      {"[1,]", false},
  };
  for (const auto& [text, valid] : cases) {
    plughost::json::Value value;
    EXPECT_EQ(plughost::json::parse(text, value), valid) << text;
  }
  plughost::json::Value pair;
  ASSERT_TRUE(plughost::json::parse(R"("\ud83d\ude00")", pair));
  // The pair joins to 0x10000 + (0x3d << 10) + 0x200 = U+1F600, which takes four bytes in UTF-8.
  EXPECT_EQ(pair.text, "\xf0\x9f\x98\x80");
  // Bytes that are not UTF-8 read back as the bytes they were, in both hex cases.
  for (const JsonStringForm& form : {JsonStringForm{}, JsonStringForm{"", U"", true}}) {
    // Mixes invalid bytes with a valid two-byte character at the end, to show that the reader
    // restores the first as single bytes and leaves the second whole.
    const std::string name = "caf\xe9 \xff\x80\xed\xa0\x80 \xc3\xa9";
    plughost::json::Value bytes;
    ASSERT_TRUE(plughost::json::parse(jsonString(name, form), bytes)) << jsonString(name, form);
    EXPECT_EQ(bytes.text, name);
  }
}

TEST(JsonString, EveryWellFormedNameReadsBackAsItself) {
  // Every byte value 1 to 127 and characters of every UTF-8 length, in names
  // that also go through the atlas.
  std::vector<std::string> names;
  // std::string(1, c) keeps the NUL of c 0 as a real character, which a C string would lose. The
  // character is followed by one that stays as it is and one that is escaped, so a slip in length
  // would show in what comes after.
  for (int c = 0; c < 128; ++c) names.push_back("n" + std::string(1, static_cast<char>(c)) + "\xc3\xa9\xe2\x80\xa8");
  names.push_back("\xf0\x9f\x98\x80 \xef\xbf\xbf \xe6\x97\xa5\xe6\x9c\xac");
  for (const std::string& name : names) {
    plughost::json::Value parsed;
    ASSERT_TRUE(plughost::json::parse(jsonString(name), parsed)) << jsonString(name);
    EXPECT_EQ(parsed.text, name);
  }
  // One identical pixel per name, because atlasJson wants as many names as frames. Here only the
  // names matter.
  std::vector<Picture> frames(names.size(), makePicture(ColourType::Rgb, 1, 1, 1));
  std::vector<PixelView> views;
  for (const Picture& frame : frames) views.push_back(frame.view());
  Sheet sheet;
  std::string atlas, error;
  ASSERT_TRUE(buildSheet(views, {}, sheet, error)) << error;
  // The meta texts need escaping as well, so they are checked by the same way back through the
  // parser.
  ASSERT_TRUE(atlasJson(sheet, names, {"app\"", "1\n", "a\\b.png"}, atlas, error)) << error;
  plughost::json::Value parsed;
  ASSERT_TRUE(plughost::json::parse(atlas, parsed));
  EXPECT_EQ(parsed["meta"]["app"].text, "app\"");
  EXPECT_EQ(parsed["meta"]["image"].text, "a\\b.png");
  for (size_t i = 0; i < names.size(); ++i) {
    // Looking up by the original name finds the entry only if its key was restored exactly, and
    // the position then shows that it belongs to the right frame.
    const plughost::json::Value& frame = parsed["frames"][names[i]]["frame"];
    EXPECT_EQ(frame["x"].number, sheet.frames[i].x);
    EXPECT_EQ(frame["y"].number, sheet.frames[i].y);
  }
}
