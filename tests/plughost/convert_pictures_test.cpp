// plughost convert with the picture switches: a key colour, animated PNGs,
// sprite sheets with their atlas, palette files and thumbnails, each read
// back with libpng, ImageMagick, pngcheck and apngdis and compared with the
// plugins' own answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <thread>

#include "bitmap_writer.h"
#include "json_value.h"
#include "plughost_run.h"

namespace {

namespace fs = std::filesystem;
using namespace plughost_test;
using readback::haveTool;

// Runs plughost convert on a small folder of sprites and bitmaps and compares the files it writes
// with the pictures the plugins return for the same sources. The fixture writes the sources anew
// for each test and offers convert, which runs the tool with a fixed set of switches, and open,
// which gives a source to its plugin. One test checks contents; the other two run the tool
// repeatedly into one output folder and use the summary and file times to see which sources were
// done again. Checks with outside tools are left out where haveTool does not find them.
constexpr uint32_t kKey = 0x102030;

// A text that does not parse is recorded as a failure with its first 200 characters, but the value
// is still returned, so the caller goes on and must check what it looks up.
plughost::json::Value parseJson(const std::string& text) {
  plughost::json::Value value;
  EXPECT_TRUE(plughost::json::parse(text, value)) << text.substr(0, 200);
  return value;
}

// With withKey, the pixels whose number is a multiple of 3 get the key colour: in a 6 by 2 picture
// these are 0, 3, 6 and 9. The others follow a pattern that wraps at 256, so pixel 1 is 7, 14,
// 0x30.
Bytes rgbBitmap(int32_t width, int32_t height, bool withKey) {
  plughost::writers::Bitmap b;
  b.width = width;
  b.height = height;
  for (int32_t i = 0; i < width * height; ++i) {
    const bool key = withKey && i % 3 == 0;
    b.pixels.push_back(key ? 0x10 : static_cast<uint8_t>(i * 7));
    b.pixels.push_back(key ? 0x20 : static_cast<uint8_t>(i * 13 + 1));
    b.pixels.push_back(0x30);  // the key's third byte in every pixel: the other two tell it apart
  }
  return plughost::writers::writeBitmap(b);
}

// Keyed by the path below root, so comparing two of these maps also notices files added or
// removed, not just rewritten ones.
std::map<std::string, fs::file_time_type> timesOf(const fs::path& root) {
  std::map<std::string, fs::file_time_type> times;
  for (const auto& [name, bytes] : treeOf(root)) times[name] = fs::last_write_time(root / name);
  return times;
}

// A rectangle of a PNG's stored pixels (bpp bytes each).
Bytes cut(const Png& png, int64_t x, int64_t y, int64_t w, int64_t h, size_t bpp) {
  Bytes out;
  for (int64_t row = y; row < y + h; ++row) {
    // Rows are stored without padding: at width 10 and one byte a pixel, column 2 of row 1 is at
    // byte 12. The rectangle must lie inside the picture, as nothing here clips it.
    const auto at = png.pixels.begin() + static_cast<std::ptrdiff_t>((row * png.width + x) * bpp);
    out.insert(out.end(), at, at + static_cast<std::ptrdiff_t>(w * bpp));
  }
  return out;
}

// Five sources, chosen so that the switches concern different ones: a sprite with several frames,
// one with a single frame, an RGB bitmap with the key colour, an indexed bitmap, and an RGB bitmap
// larger than a thumbnail. The summary counts in the tests depend on this set, so a source added
// here changes them.
class ConvertPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    in_ = dir_.path() / "in";
    out_ = dir_.path() / "out";
    // No frame has both the largest width and the largest height: 5 comes from the second and 7
    // from the third, so the animation's canvas of 5 by 7 is larger than each frame.
    dir_.write("in/mixed.spr", plughost::writers::writeSprite(
                                   sprite(plughost::writers::SpriteLayout::Coded, {{3, 2}, {5, 4}, {1, 7}})));
    dir_.write("in/one.spr", spriteBytes({{4, 3}}));
    dir_.write("in/key.bmp", rgbBitmap(6, 2, true));
    dir_.write("in/indexed.bmp", indexedBitmapBytes());
    dir_.write("in/big.bmp", rgbBitmap(300, 40, false));
  }

  // The switches are the same for each call, so a second call with the same folder counts as a
  // repeat even when jobs differs. The key colour here must stay equal to kKey.
  RunResult convert(const fs::path& out, const std::string& jobs = "4") {
    return run({"convert", in_.string(), "-o", out.string(), "-j", jobs, "--animate", "--fps", "8", "--sheet",
                "--palette", "--key-colour", "102030"});
  }

  // Opens the source, not a converted file, so the expected pixels come from the plugin itself.
  // The extension selects the plugin: .spr goes to palimage, other names to dibimage.
  Opened open(const std::string& name) const {
    return openFile(plugin(name.ends_with(".spr") ? "palimage" : "dibimage"), in_ / name);
  }

  TempDir dir_;
  // Both are set in SetUp, which writes files only below in_; the output folder is left to the
  // tool.
  fs::path in_, out_;
};

TEST_F(ConvertPictures, EveryFileReadsBackAsThePluginsDeliverIt) {
  const auto r = convert(out_);
  // The rest of the test reads what this run wrote, so a failed run ends it here.
  ASSERT_EQ(r.code, 0) << r.err;

  // --key-colour: exactly the pixels of that colour are transparent, in an RGBA file.
  {
    const Image image = fetchImage(open("key.bmp"), 0);
    Bytes want = rgbaOf(image, false);
    for (size_t i = 0; i < want.size(); i += 4)
      if ((uint32_t{want[i]} << 16 | uint32_t{want[i + 1]} << 8 | want[i + 2]) == kKey) want[i + 3] = 0;
    // No colour byte in this picture is 0, so a zero can only be an alpha: the key must have
    // matched at least one pixel, or the comparison below would prove little.
    EXPECT_NE(std::count(want.begin(), want.end(), 0), 0);
    const auto png = readPng(out_ / "key.bmp.png");
    ASSERT_TRUE(png.has_value());
    // PNG colour type 6 is RGB with alpha.
    EXPECT_EQ(png->colourType, 6);
    EXPECT_EQ(png->rgba, want);
    if (haveTool(readback::kConvert)) {
      EXPECT_EQ(readback::magickRgba(out_ / "key.bmp.png"), want);
    }
  }

  // --animate: apngdis splits the animation into the frame files, each on a
  // canvas of the largest width and height, the rest palette entry 0, transparent.
  const Image first = fetchImage(open("mixed.spr"), 0);
  if (haveTool(readback::kApngdis)) {
    // The tool works on a copy in a folder of its own, so what it writes stays out of out_, whose
    // PNG files are checked at the end.
    TempDir split;
    fs::copy_file(out_ / "mixed.spr.apng.png", split.path() / "a.png");
    const auto frames = readback::apngdisFrames(split.path() / "a.png");
    ASSERT_EQ(frames.size(), 3u);
    for (size_t f = 0; f < frames.size(); ++f) {
      SCOPED_TRACE("frame " + std::to_string(f));
      const auto shown = readPng(frames[f].first), file = readPng(out_ / ("mixed.spr." + std::to_string(f) + ".png"));
      ASSERT_TRUE(shown && file);
      ASSERT_EQ(shown->width, 5u);
      ASSERT_EQ(shown->height, 7u);
      // One frame lasts 1/8 of a second, from --fps 8.
      EXPECT_EQ(frames[f].second, "delay=1/8");
      for (uint32_t y = 0; y < 7; ++y)
        for (uint32_t x = 0; x < 5; ++x) {
          const bool inside = x < file->width && y < file->height;
          // The palette has four bytes an entry with the colour in the last three, so entry 0 is
          // at bytes 1 to 3. This is what a pixel outside the frame must show, such as x = 3, y =
          // 0 for the first frame of 3 by 2.
          Bytes want = {first.palette[1], first.palette[2], first.palette[3], 0};
          if (inside)
            want.assign(file->rgba.begin() + 4 * (y * file->width + x),
                        file->rgba.begin() + 4 * (y * file->width + x) + 4);
          // The canvas is 5 wide, so pixel x = 1, y = 2 starts at byte 4 * (2 * 5 + 1) = 44, while
          // the frame file above is indexed by its own width.
          EXPECT_EQ(Bytes(shown->rgba.begin() + 4 * (y * 5 + x), shown->rgba.begin() + 4 * (y * 5 + x) + 4), want)
              << x << "," << y;
        }
    }
  }

  // --sheet: the atlas's rectangles cut the frame files out of the sheet.
  {
    const auto atlas = parseJson(slurp(out_ / "mixed.spr.sheet.json"));
    const auto sheet = readPng(out_ / "mixed.spr.sheet.png");
    ASSERT_TRUE(sheet.has_value());
    EXPECT_EQ(sheet->colourType, 3) << "one palette: a paletted sheet";
    const auto* meta = atlas.find("meta");
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->string("image"), "mixed.spr.sheet.png");
    EXPECT_EQ(meta->find("size")->integer("w"), sheet->width);
    EXPECT_EQ(meta->find("size")->integer("h"), sheet->height);
    const auto* frames = atlas.find("frames");
    ASSERT_NE(frames, nullptr);
    // The frames form an object with the file names as keys, not an array, so they are looked up
    // by name below.
    ASSERT_EQ(frames->members.size(), 3u);
    for (int f = 0; f < 3; ++f) {
      const std::string name = "mixed.spr." + std::to_string(f) + ".png";
      SCOPED_TRACE(name);
      const auto* rect = frames->find(name) ? frames->find(name)->find("frame") : nullptr;
      ASSERT_NE(rect, nullptr);
      const auto file = readPng(out_ / name);
      ASSERT_TRUE(file.has_value());
      const int64_t x = rect->integer("x"), y = rect->integer("y"), w = rect->integer("w"), h = rect->integer("h");
      // The sizes are settled first, since cut takes as many bytes as the atlas says.
      ASSERT_EQ(w, file->width);
      ASSERT_EQ(h, file->height);
      // A paletted picture of depth 8 stores one index a pixel, so this compares indices, while
      // the check below compares the colours and alpha they stand for.
      EXPECT_EQ(cut(*sheet, x, y, w, h, 1), file->pixels);
      if (haveTool(readback::kConvert)) {
        const std::string geometry =
            std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
        EXPECT_EQ(readback::magickRgba(out_ / "mixed.spr.sheet.png", geometry), file->rgba);
      }
    }
  }

  // --palette: one .gpl and one swatch per distinct palette, linked from every frame that uses it.
  const auto manifest = parseJson(slurp(out_ / "manifest.json"));
  std::map<std::string, std::string> keyOf;  // frame file -> palette key
  for (const auto& s : manifest.find("sources")->items)
    for (const auto& o : s.find("outputs")->items)
      if (o.string("role") == "frame") keyOf[o.string("path")] = o.string("palette");
  EXPECT_EQ(keyOf.at("mixed.spr.0.png"), keyOf.at("one.spr.png")) << "the same palette, one key";
  EXPECT_NE(keyOf.at("mixed.spr.0.png"), keyOf.at("indexed.bmp.png"));
  EXPECT_EQ(keyOf.at("key.bmp.png"), "") << "no palette";
  std::map<std::string, std::set<std::string>> filesOf;  // key -> its files
  for (const auto& f : manifest.find("files")->items)
    if (!f.string("palette").empty()) filesOf[f.string("palette")].insert(f.string("path"));
  // Two palettes for three indexed sources, because both sprites share one.
  ASSERT_EQ(filesOf.size(), 2u);
  for (const auto& [frame, source] : {std::pair{"mixed.spr.0.png", "mixed.spr"}, {"indexed.bmp.png", "indexed.bmp"}}) {
    SCOPED_TRACE(source);
    const std::string key = keyOf.at(frame);
    const std::set<std::string> files = {"palettes/" + key + ".gpl", "palettes/" + key + ".png"};
    // Looking up an unknown key adds an empty set, which then fails this comparison.
    EXPECT_EQ(filesOf[key], files);
    const Image image = fetchImage(open(source), 0);
    std::istringstream gpl(slurp(out_ / ("palettes/" + key + ".gpl")));
    std::string line;
    std::getline(gpl, line);
    EXPECT_EQ(line, "GIMP Palette");
    std::getline(gpl, line);
    EXPECT_EQ(line, std::string("Name: ") + source) << "named after the first source that uses it";
    std::getline(gpl, line);
    EXPECT_EQ(line, "Columns: 16");
    for (int i = 0; i < 256; ++i) {
      // Skips comment lines before an entry. The assertion inside the loop ends the test if the
      // text stops before 256 entries are read.
      do ASSERT_TRUE(std::getline(gpl, line));
      while (line.starts_with("#"));  // comment lines
      int red = -1, green = -1, blue = -1, index = -1;
      // Four conversions are required, so a line without its index is refused even when the colour
      // is right.
      ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d\tIndex %d", &red, &green, &blue, &index), 4) << line;
      EXPECT_EQ(index, i);
      // Entry i takes bytes 4 * i + 1 to 4 * i + 3 of the plugin's palette: entry 2 is at 9, 10
      // and 11.
      EXPECT_EQ(std::vector<int>({red, green, blue}),
                std::vector<int>({image.palette[4 * i + 1], image.palette[4 * i + 2], image.palette[4 * i + 3]}));
    }
    // Nothing may follow the 256th entry.
    EXPECT_FALSE(std::getline(gpl, line));
    const auto swatch = readPng(out_ / ("palettes/" + key + ".png"));
    ASSERT_TRUE(swatch.has_value());
    EXPECT_EQ(swatch->width, 16u);
    EXPECT_EQ(swatch->height, 16u);
    EXPECT_FALSE(swatch->hasTrns) << "opaque, so every colour shows";
    for (int i = 0; i < 256; ++i) {
      // The swatch shows the entries in order, 16 to a row, so pixel 17, the second in the second
      // row, has index 17.
      EXPECT_EQ(swatch->pixels[i], i);
      EXPECT_EQ(swatch->palette[i],
                (std::array<uint8_t, 3>{image.palette[4 * i + 1], image.palette[4 * i + 2], image.palette[4 * i + 3]}));
    }
    // The gallery's section of the source shows the swatch enlarged and links the .gpl.
    const std::string html = slurp(out_ / "index.html");
    const size_t section = html.find(std::string("data-p=\"") + source + "\"");
    ASSERT_NE(section, std::string::npos);
    // Cut off at the end of this source's section, so that a match in another source's section
    // does not count.
    const std::string view = html.substr(section, html.find("</section>", section) - section);
    // 192 is 12 times the swatch's 16 pixels.
    EXPECT_TRUE(contains(view, "<details class=\"pl\"><summary>palette</summary><img src=\"palettes/" + key +
                                   ".png\" width=\"192\" height=\"192\""))
        << view;
    EXPECT_TRUE(contains(view, "<a href=\"palettes/" + key + ".gpl\">" + key + ".gpl</a>")) << view;
  }
  // Each frame's caption starts with its PNG file's name.
  const std::string html = slurp(out_ / "index.html");
  for (const auto& [frame, key] : keyOf)
    EXPECT_TRUE(contains(html, "<figcaption><span class=\"fn\" title=\"" + frame + "\">" + frame + "</span>frame "))
        << frame;

  // A picture larger than a thumbnail gets one below thumbs/, which the gallery shows.
  const auto thumb = readPng(out_ / "thumbs/big.bmp.png");
  ASSERT_TRUE(thumb.has_value());
  EXPECT_EQ(thumb->width, 256u);
  // The width is reduced from 300 to 256 and the height in proportion: 40 * 256 / 300 = 34.13, so
  // 34.
  EXPECT_EQ(thumb->height, 34u);
  EXPECT_TRUE(contains(slurp(out_ / "index.html"),
                       "<a href=\"big.bmp.png\"><img src=\"thumbs/big.bmp.png\" width=\"256\" height=\"34\""));

  // Every PNG passes pngcheck.
  if (haveTool(readback::kPngcheck))
    for (const auto& [name, bytes] : treeOf(out_))
      if (name.ends_with(".png")) {
        EXPECT_TRUE(readback::pngcheckPasses(out_ / name)) << name;
      }
}

TEST_F(ConvertPictures, TheSameForEveryJobCountAndARunAgainWritesNothing) {
  ASSERT_EQ(convert(out_, "1").code, 0);
  ASSERT_EQ(convert(dir_.path() / "j8", "8").code, 0);
  // Compares the whole trees, so files, manifest and gallery must not depend on the order in which
  // the jobs finish.
  EXPECT_TRUE(treeOf(out_) == treeOf(dir_.path() / "j8"));

  const auto before = timesOf(out_);
  // Lets the clock move on, so that a file written again gets a time that differs from the
  // recorded one.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Runs with 4 jobs after a first run with 1: another job count is no reason to redo a source.
  const auto again = convert(out_);
  EXPECT_EQ(again.code, 0);
  EXPECT_TRUE(contains(again.out, "files written: 0 (5 sources done before)")) << again.out;
  EXPECT_TRUE(timesOf(out_) == before) << "a second run writes nothing";

  // A palette file that went missing is made again by redoing the sources that use it.
  const auto manifest = parseJson(slurp(out_ / "manifest.json"));
  // The palette of indexed.bmp is picked because no other source uses it; losing the one the
  // sprites share would concern two sources.
  std::string gpl;
  for (const auto& f : manifest.find("files")->items)
    if (f.string("role") == "palette" && slurp(out_ / f.string("path")).find("Name: indexed.bmp") != std::string::npos)
      gpl = f.string("path");
  ASSERT_FALSE(gpl.empty());
  // Kept before the file is removed, to compare with the one made again.
  const std::string text = slurp(out_ / gpl);
  fs::remove(out_ / gpl);
  const auto repaired = convert(out_);
  EXPECT_EQ(repaired.code, 0);
  // Five sources less the one that uses the missing palette.
  EXPECT_TRUE(contains(repaired.out, "(4 sources done before)")) << repaired.out;
  EXPECT_EQ(slurp(out_ / gpl), text);
}

TEST_F(ConvertPictures, SwitchesOfTheExtraFilesRedoOnlyTheSourcesTheyConcern) {
  const std::vector<std::string> plain = {"convert", in_.string(), "-o", out_.string()};
  ASSERT_EQ(run(plain).code, 0);
  const auto before = timesOf(out_);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // One run into the same output folder. The steps build on each other, so their order matters:
  // what a step keeps or removes depends on the switches of the one before.
  struct Step {
    std::vector<std::string> switches;
    std::string kept;                  // the summary's count of sources done before
    std::vector<std::string> present;  // files there after the step
    std::vector<std::string> absent;
  };
  // With --animate and --sheet only mixed.spr, which has several frames, is done again: 5 - 1 = 4
  // kept. Taking the switches away in the last step concerns the three indexed sources once more,
  // so 2 are kept and the extra files must go.
  const std::vector<Step> steps = {
      {{"--animate"}, "(4 sources done before)", {"mixed.spr.apng.png"}, {"mixed.spr.sheet.png"}},
      {{"--animate", "--sheet"}, "(4 sources done before)", {"mixed.spr.apng.png", "mixed.spr.sheet.json"}, {}},
      // The three indexed sources get their palettes; the RGB bitmaps stay.
      {{"--animate", "--sheet", "--palette"}, "(2 sources done before)", {"palettes"}, {}},
      {{}, "(2 sources done before)", {}, {"mixed.spr.apng.png", "mixed.spr.sheet.png", "mixed.spr.sheet.json"}},
  };
  for (const Step& step : steps) {
    std::vector<std::string> args = plain;
    args.insert(args.end(), step.switches.begin(), step.switches.end());
    // The plain command has 4 arguments, so that size means the step adds no switch.
    SCOPED_TRACE(args.size() == 4 ? "no switch" : args.back());
    const auto r = run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, step.kept)) << r.out;
    for (const auto& name : step.present) EXPECT_TRUE(fs::exists(out_ / name)) << name;
    for (const auto& name : step.absent) EXPECT_FALSE(fs::exists(out_ / name)) << name;
    // The files of sources the switches do not concern are not written again.
    const auto now = timesOf(out_);
    // Compared with the times from the very first run, so these files must have stayed untouched
    // through the steps so far.
    EXPECT_EQ(now.at("key.bmp.png"), before.at("key.bmp.png"));
    EXPECT_EQ(now.at("thumbs/big.bmp.png"), before.at("thumbs/big.bmp.png"));
  }
  // Looks at the folder as the last step left it, which ran without --palette.
  for (const auto& [name, bytes] : treeOf(out_))
    EXPECT_FALSE(name.starts_with("palettes/")) << name << ": no palette is left once no source uses one";
}

}  // namespace
