// rebase: a modder's edits on a convert of a game, carried onto a convert of
// the game's next version; each way an edit can go, the folder it gives as
// convert and import take it, and a run again into it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "import_fixtures.h"
#include "journal.h"
#include "sprite_writer.h"
#if ORVA_WITH_PALIMAGE && ORVA_WITH_TILESHEET && ORVA_WITH_DIBIMAGE && ORVA_WITH_SPLITARCHIVE && ORVA_WITH_FLATARCHIVE

namespace {

namespace fs = std::filesystem;
using namespace plughost_test;
using namespace import_fixtures;

// One pixel of the frame painted; the edited PNG's bytes.
std::string editFrame(const fs::path& png) {
  Rgba picture = readRgba(png);
  paintOnePixel(picture);
  writeRgba(png, picture);
  return slurp(png);
}

// The manifest's record of the file at path, up to the end of its object.
std::string recordOf(const std::string& manifest, const std::string& path) {
  const size_t at = manifest.find("\"path\":\"" + path + "\"");
  if (at == std::string::npos) return "";
  const size_t begin = manifest.rfind('{', at), end = manifest.find('}', at);
  return manifest.substr(begin, end - begin);
}

// The old version (the samples without their broken files, which would make
// every run exit 1), its convert (with settings of its own, which the
// rebase keeps), and the new version: a file kept, one
// moved, one changed, one removed.
struct Versions : Folders {
  fs::path game2 = dir.path() / "game2", png2 = dir.path() / "png2";
  Versions() {
    writeSampleGame(*this);
    fs::remove_all(game / "broken");
    fs::remove(game / "data/TEX.DAT");  // holds a broken member
    fs::remove(game / "packs/things.bin");
    convert(*this, game, png, {"--palette", "--png-level", "3"});
    fs::copy(game, game2, fs::copy_options::recursive);
    fs::create_directories(game2 / "moved");
    fs::rename(game2 / "sprites/rings.spr", game2 / "moved/rings.spr");
    fs::copy_file(game / "sprites/rings.spr", game2 / "sprites/walker.spr", fs::copy_options::overwrite_existing);
    fs::remove(game2 / "bitmaps/target.bmp");
  }
  RunResult rebase(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"rebase", png.string(), "--onto", game2.string(), "-o", png2.string()};
    args.insert(args.begin(), extra.begin(), extra.end());
    return run(args);
  }
};

// convertAgain: the modder ran convert into PNG_DIR after the edits, which
// records them as the user's, without the hash of the frame.
void carryEachEdit(bool convertAgain) {
  Versions v;
  struct Case {
    const char* frame;      // in the old folder
    const char* carriedTo;  // in the new folder; null: a conflict
    const char* mine;       // the conflict's copy of the edit
    const char* line;       // what the run says of it
  };
  const Case cases[] = {
      {"sprites/checker.spr.1.png", "sprites/checker.spr.1.png", nullptr, nullptr},
      {"sprites/rings.spr.2.png", "moved/rings.spr.2.png", nullptr, nullptr},
      {"sprites/walker.spr.1.png", nullptr, "sprites/walker.spr.1.mine.png",
       "conflict: sprites/walker.spr.1.png (changed upstream): the edit is kept as sprites/walker.spr.1.mine.png "
       "beside sprites/walker.spr.1.png"},
      {"bitmaps/target.bmp.png", nullptr, "gone/bitmaps_target.bmp.mine.png",
       "conflict: bitmaps/target.bmp.png (frame gone): the edit is kept as gone/bitmaps_target.bmp.mine.png"},
  };
  std::map<std::string, std::string> edits;
  for (const Case& c : cases) edits[c.frame] = editFrame(v.png / c.frame);
  if (convertAgain) {
    convert(v, v.game, v.png, {"--palette", "--png-level", "3"});
    ASSERT_TRUE(contains(slurp(v.png / "manifest.json"), "\"edited\":true"));
  }
  const auto oldFolder = treeOf(v.png);

  const RunResult r = v.rebase();
  ASSERT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "2 edits carried, 2 conflicts")) << r.out;
  EXPECT_EQ(treeOf(v.png), oldFolder);  // PNG_DIR is only read
  const std::string manifest = slurp(v.png2 / "manifest.json");
  EXPECT_TRUE(contains(manifest, "\"command\":\"convert\"")) << manifest;
  EXPECT_TRUE(contains(manifest, "\"pngLevel\":3")) << manifest;
  EXPECT_TRUE(contains(manifest, "\"role\":\"palette\"")) << manifest;
  const fs::path fresh = v.dir.path() / "fresh";
  convert(v, v.game2, fresh, {"--palette", "--png-level", "3"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    if (c.carriedTo != nullptr) {
      EXPECT_EQ(slurp(v.png2 / c.carriedTo), edits[c.frame]);
      EXPECT_TRUE(contains(recordOf(manifest, c.carriedTo), "\"edited\":true")) << manifest;
      continue;
    }
    EXPECT_EQ(slurp(v.png2 / c.mine), edits[c.frame]);
    EXPECT_TRUE(contains(manifest, std::string("\"role\":\"user-edit\",\"path\":\"") + c.mine + "\"")) << manifest;
    EXPECT_TRUE(contains(r.out, c.line)) << r.out;
  }
  // The conflicts page shows the new frame and the kept edit of each, offline.
  const std::string page = slurp(v.png2 / "conflicts.html");
  EXPECT_TRUE(contains(page, "<img src=\"sprites/walker.spr.1.png\"")) << page;
  EXPECT_TRUE(contains(page, "<img src=\"sprites/walker.spr.1.mine.png\"")) << page;
  EXPECT_TRUE(contains(page, "<img src=\"gone/bitmaps_target.bmp.mine.png\"")) << page;
  EXPECT_FALSE(contains(page, "checker.spr")) << page;
  EXPECT_FALSE(contains(page, "http")) << page;
  // The changed frame is the new version's.
  EXPECT_EQ(slurp(v.png2 / "sprites/walker.spr.1.png"), slurp(fresh / "sprites/walker.spr.1.png"));

  // import: the new version with the carried edits, the conflicted frames as the new version has them.
  v.png = v.png2;
  const RunResult imported = import(v);
  ASSERT_EQ(imported.code, 0) << imported.err;
  const fs::path back = v.dir.path() / "back";
  convert(v, v.mod, back);
  for (const Case& c : cases)
    if (c.carriedTo != nullptr) {
      EXPECT_TRUE(samePixels(readRgba(back / c.carriedTo), readRgba(v.png2 / c.carriedTo))) << c.frame;
      EXPECT_FALSE(samePixels(readRgba(back / c.carriedTo), readRgba(fresh / c.carriedTo))) << c.frame;
    }
  EXPECT_EQ(slurp(v.mod / "sprites/walker.spr"), slurp(v.game2 / "sprites/walker.spr"));
  EXPECT_EQ(slurp(v.mod / "bitmaps/gradient.bmp"), slurp(v.game2 / "bitmaps/gradient.bmp"));

  // The modder resolves the conflict on the new frame and imports again.
  fs::remove(v.png2 / "sprites/walker.spr.1.mine.png");
  editFrame(v.png2 / "sprites/walker.spr.1.png");
  ASSERT_EQ(import(v).code, 0);
  EXPECT_NE(slurp(v.mod / "sprites/walker.spr"), slurp(v.game2 / "sprites/walker.spr"));
}

TEST(Rebase, EachEditIsCarriedOrKeptBesideTheNewFrameAndImportTakesTheCarriedOnes) {
  for (const bool convertAgain : {false, true}) {
    SCOPED_TRACE(convertAgain ? "converted again after the edits" : "edited after the convert");
    carryEachEdit(convertAgain);
  }
}

// Sprites of 4 x 4 frames over entries 1 red, 2 green, 3 blue (0 clear):
// red and green above, blue below on the left.
constexpr uint8_t kRed = 1, kGreen = 2, kBlue = 3;
plughost::writers::Sprite paletted(size_t frames) {
  plughost::writers::Sprite s;
  s.palette[kRed] = {255, 0, 0, 0};
  s.palette[kGreen] = {0, 255, 0, 0};
  s.palette[kBlue] = {0, 0, 255, 0};
  for (size_t i = 4; i < 256; ++i) s.palette[i] = {static_cast<uint8_t>(i), 9, 9, 0};
  for (size_t f = 0; f < frames; ++f) s.frames.push_back({4, 4, {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 0, 0, 3, 3, 0, 0}});
  return s;
}

// The edit: the top left pixel (x, y of a picture) painted green.
void paintGreen(const fs::path& png, uint32_t x = 0, uint32_t y = 0) {
  Rgba p = readRgba(png);
  const size_t at = 4 * (size_t{y} * p.width + x);
  p.pixels[at] = 0, p.pixels[at + 1] = 255, p.pixels[at + 2] = 0, p.pixels[at + 3] = 255;
  writeRgba(png, p);
}

// A frame's cell on the sheet, from the atlas convert wrote.
std::pair<uint32_t, uint32_t> cellOf(const std::string& atlas, const std::string& frame) {
  const size_t at = atlas.find("\"" + frame + "\"");
  const size_t x = atlas.find("\"x\": ", at), y = atlas.find("\"y\": ", at);
  EXPECT_TRUE(at != std::string::npos && x != std::string::npos && y != std::string::npos) << atlas;
  return {static_cast<uint32_t>(std::stoul(atlas.substr(x + 5))),
          static_cast<uint32_t>(std::stoul(atlas.substr(y + 5)))};
}

// Each edit paints the top left pixel green; the new version changes a palette
// or a frame; the import after the rebase gives these sprites.
TEST(Rebase, APaletteChangeCarriesTheEditByColourAndASheetIsCarriedFrameByFrame) {
  Folders f;
  const fs::path game2 = f.dir.path() / "game2", png2 = f.dir.path() / "png2";
  struct Case {
    const char* name;
    size_t frames;
    std::function<void(plughost::writers::Sprite&)> upstream;  // the new version
    std::function<void(plughost::writers::Sprite&)> expected;  // what the edit gives on it; null: a conflict
    const char* line;                                          // a conflict's line
  };
  const auto topLeft = [](uint8_t index) {
    return [=](plughost::writers::Sprite& s) { s.frames[0].indices[0] = index; };
  };
  const Case cases[] = {
      // The blue entry recoloured, green kept: the edit's green stays, the blue pixels take the new colour.
      {"recoloured", 1,
       [](plughost::writers::Sprite& s) {
         s.palette[kBlue] = {255, 255, 0, 0};
       },
       topLeft(kGreen), nullptr},
      // Red and green trade entries, and the indices with them: the edit's green is entry 1 now.
      {"reordered", 1,
       [](plughost::writers::Sprite& s) {
         std::swap(s.palette[kRed], s.palette[kGreen]);
         for (uint8_t& i : s.frames[0].indices) i = i == kRed ? kGreen : i == kGreen ? kRed : i;
       },
       topLeft(kRed), nullptr},
      // Green is gone from the palette: the edit cannot be written against it.
      {"lost", 1,
       [](plughost::writers::Sprite& s) {
         s.palette[kGreen] = {255, 255, 0, 0};
       },
       nullptr,
       "conflict: lost.spr.png (colours gone from the new palette; frame 0, x 0, y 0: #00FF00 is not in the "
       "palette): the edit is kept as lost.spr.mine.png beside lost.spr.png"},
      // A sheet with both frames edited; upstream redrew frame 1 only.
      {"sheet", 2, [](plughost::writers::Sprite& s) { s.frames[1].indices[5] = kBlue; }, topLeft(kGreen),
       "conflict: sheet.spr.sheet.png frame 1 (changed upstream): the edit is kept as sheet.spr.1.mine.png beside "
       "sheet.spr.1.png"},
  };
  for (const Case& c : cases) {
    plughost::writers::Sprite old = paletted(c.frames), now = old;
    c.upstream(now);
    writeFile(f.game / (std::string(c.name) + ".spr"), plughost::writers::writeSprite(old));
    writeFile(game2 / (std::string(c.name) + ".spr"), plughost::writers::writeSprite(now));
  }
  convert(f, f.game, f.png, {"--sheet"});
  const Rgba oldLost = readRgba(f.png / "lost.spr.png");
  for (const char* frame : {"recoloured.spr.png", "reordered.spr.png", "lost.spr.png"}) paintGreen(f.png / frame);
  const std::string atlas = slurp(f.png / "sheet.spr.sheet.json");
  for (const char* frame : {"sheet.spr.0.png", "sheet.spr.1.png"}) {
    const auto [x, y] = cellOf(atlas, frame);
    paintGreen(f.png / "sheet.spr.sheet.png", x, y);
  }

  const RunResult r = run({"rebase", f.png.string(), "--onto", game2.string(), "-o", png2.string()});
  ASSERT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "3 edits carried, 2 conflicts")) << r.out;
  for (const Case& c : cases) EXPECT_TRUE(c.line == nullptr || contains(r.out, c.line)) << r.out;
  // A run again finds each edit where the first put it, the ones carried by colour too.
  const RunResult again = run({"rebase", f.png.string(), "--onto", game2.string(), "-o", png2.string()});
  EXPECT_TRUE(contains(again.out, "3 edits carried, 2 conflicts")) << again.out;
  EXPECT_FALSE(fs::exists(png2 / "gone")) << again.out;
  // The page shows the old frame too, as the old convert wrote it.
  const std::string page = slurp(png2 / "conflicts.html");
  EXPECT_TRUE(contains(page, "<img src=\"old-frames/lost.spr.old.png\"")) << page;
  EXPECT_TRUE(samePixels(readRgba(png2 / "old-frames/lost.spr.old.png"), oldLost));

  f.png = png2;
  const RunResult imported = import(f);
  ASSERT_EQ(imported.code, 0) << imported.out << imported.err;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plughost::writers::Sprite want = paletted(c.frames);
    c.upstream(want);
    if (c.expected) c.expected(want);
    const Bytes bytes = plughost::writers::writeSprite(want);
    EXPECT_TRUE(slurp(f.mod / (std::string(c.name) + ".spr")) == std::string(bytes.begin(), bytes.end()));
  }

  // Without the old version, a palette change cannot be told from a redrawing: a conflict, and the page says so.
  fs::rename(f.game, f.dir.path() / "elsewhere");
  const fs::path png3 = f.dir.path() / "png3";
  const RunResult without =
      run({"rebase", (f.dir.path() / "png").string(), "--onto", game2.string(), "-o", png3.string()});
  EXPECT_EQ(without.code, 1) << without.err;
  EXPECT_TRUE(contains(without.out,
                       "conflict: recoloured.spr.png (changed upstream; a palette change cannot be told: "
                       "the old version is not at "))
      << without.out;
  EXPECT_TRUE(contains(slurp(png3 / "conflicts.html"), "old frame: not available")) << slurp(png3 / "conflicts.html");
}

TEST(Rebase, ARunAgainAndALaterConvertKeepEveryEditOnce) {
  Versions v;
  const std::string carried = editFrame(v.png / "sprites/checker.spr.1.png");
  const std::string gone = editFrame(v.png / "bitmaps/target.bmp.png");
  const std::string changed = editFrame(v.png / "sprites/walker.spr.1.png");
  ASSERT_EQ(v.rebase().code, 1);
  const auto first = treeOf(v.png2);
  const RunResult again = v.rebase({"--json"});
  EXPECT_EQ(again.code, 1) << again.err;
  EXPECT_TRUE(contains(again.out, "{\"type\":\"summary\",\"carried\":1,\"conflicts\":2,\"pending\":0}")) << again.out;
  EXPECT_TRUE(contains(again.out, "\"type\":\"conflict\",\"reason\":\"frame gone\"")) << again.out;
  auto second = treeOf(v.png2);
  for (const auto& [name, bytes] : second)
    if (!name.starts_with(".plughost") && name != "manifest.json") {
      EXPECT_TRUE(first.count(name)) << name;
    }
  // convert --force into the folder: the user's files stay.
  const RunResult forced = run({"convert", v.game2.string(), "-o", v.png2.string(), "--force", "-q"});
  EXPECT_EQ(forced.code, 0) << forced.err;
  EXPECT_EQ(slurp(v.png2 / "sprites/checker.spr.1.png"), carried);
  EXPECT_EQ(slurp(v.png2 / "gone/bitmaps_target.bmp.mine.png"), gone);
  EXPECT_EQ(slurp(v.png2 / "sprites/walker.spr.1.mine.png"), changed);
}

// What a rebase killed right after it placed file leaves in out, file
// being the user's and placed next after the file after: the journal up to
// after's record (and file's own record, where the run makes one before it
// places the file), the files placed up to then and file, but no manifest
// and nothing placed later. False when the journal has no record of after,
// or file's source was recorded complete before it (the kill would not fall
// inside the source).
bool killedAfter(const fs::path& out, const std::string& after, const std::string& file, const std::string& source) {
  namespace keep = plughost::keep;
  keep::Replay replay;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen((out / keep::kJournalName).c_str(), "rb"),
                                                           std::fclose);
  if (!in || keep::replayJournal(in.get(), replay)) return false;
  uint64_t end = keep::kJournalHead.size();
  std::set<std::string> placed = {file};
  bool cut = false;
  for (const keep::JournalRecord& r : replay.records) {
    const bool fileRecord = r.kind == keep::RecordKind::Placed && r.path == file;
    if (cut && !fileRecord) break;
    end += keep::encodeRecord(r).size();
    if (r.kind == keep::RecordKind::Source && r.path.ends_with(source)) return false;
    if (r.kind == keep::RecordKind::Placed) placed.insert(r.path);
    cut = cut || (r.kind == keep::RecordKind::Placed && r.path == after);
  }
  if (!cut) return false;
  fs::resize_file(out / keep::kJournalName, end);  // the same file, as a kill leaves it
  for (const auto& [name, bytes] : treeOf(out))
    if (!placed.count(name)) fs::remove(out / name);
  return true;
}

// A rebase killed after it placed a carried edit (as the user's file) or a
// conflict's copy of one, before its source was complete, and run again: the
// same folder as a rebase that was never killed, every name and byte (no
// "~2" for a file the killed run placed).
TEST(Rebase, ARebaseKilledAndRunAgainGivesTheFolderOfOneUninterruptedRun) {
  Versions v;
  editFrame(v.png / "sprites/checker.spr.1.png");
  editFrame(v.png / "sprites/walker.spr.1.png");
  const auto rebase = [&](const fs::path& out) {
    return run({"rebase", v.png.string(), "--onto", v.game2.string(), "-o", out.string(), "-j", "1", "-q"});
  };
  const fs::path whole = v.dir.path() / "whole";
  ASSERT_EQ(rebase(whole).code, 1);
  struct Case {
    const char* after;  // the file placed before it
    const char* file;   // the last file the killed run placed
    const char* source;
  };
  for (const Case& c : {Case{"sprites/checker.spr.0.png", "sprites/checker.spr.1.png", "checker.spr"},
                        Case{"sprites/walker.spr.1.png", "sprites/walker.spr.1.mine.png", "walker.spr"}}) {
    SCOPED_TRACE(c.file);
    const fs::path out = v.dir.path() / "out";
    fs::remove_all(out);
    ASSERT_EQ(rebase(out).code, 1);
    ASSERT_TRUE(killedAfter(out, c.after, c.file, c.source));
    ASSERT_FALSE(fs::exists(out / "manifest.json"));
    const RunResult again = rebase(out);
    EXPECT_EQ(again.code, 1) << again.err;
    const auto got = treeOf(out), want = treeOf(whole);
    EXPECT_EQ(namesOf(got), namesOf(want));
    for (const auto& [name, bytes] : got)
      if (want.count(name)) {
        EXPECT_TRUE(bytes == want.at(name)) << name << " differs";
      }
  }
}

TEST(Rebase, AFolderItCannotTakeIsRefusedInOneLine) {
  Versions v;
  const std::string edit = editFrame(v.png / "sprites/checker.spr.1.png");
  for (const fs::path& into : {v.png, v.png / "new"}) {
    const RunResult r = run({"rebase", v.png.string(), "--onto", v.game2.string(), "-o", into.string()});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_TRUE(contains(r.err, "must lie apart")) << r.err;
  }
  EXPECT_EQ(slurp(v.png / "sprites/checker.spr.1.png"), edit);
  EXPECT_FALSE(fs::exists(v.png / "new"));
  std::string text = slurp(v.png / "manifest.json");
  const size_t at = text.find(",\"pictures\":{");
  ASSERT_NE(at, std::string::npos);
  text.erase(at, text.find('}', at) + 1 - at);
  std::ofstream(v.png / "manifest.json", std::ios::binary) << text;
  const RunResult r = v.rebase();
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_TRUE(contains(r.err, "convert it again with this version first")) << r.err;
  EXPECT_FALSE(fs::exists(v.png2));
}

}  // namespace

#endif
