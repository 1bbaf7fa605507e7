// plughost import end to end: a folder converted, some of its PNG files
// edited as a modder would, imported, and the game folder that comes back
// read again by convert and compared file by file with the original.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "file_output.h"
#include "json_value.h"
#include "plughost_run.h"
#include "png_chunks.h"
#include "png_decode.h"
#include "png_encode.h"
#include "samples.h"
#include "test_support.h"
#if ORVA_WITH_PALIMAGE && ORVA_WITH_TILESHEET && ORVA_WITH_DIBIMAGE && ORVA_WITH_SPLITARCHIVE && ORVA_WITH_FLATARCHIVE
#include "game_folder.h"
#include "import_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace plughost_test;
using namespace import_fixtures;
using plughost::pictures::PngImage;

// Nothing edited: every file comes back byte for byte, whatever the convert
// wrote beside the frames; the samples and a generated folder of every format.
TEST(PlughostImport, UneditedImportGivesTheGameBackByteForByte) {
  for (const bool generated : {false, true})
    for (const bool extras : {false, true}) {
      SCOPED_TRACE(std::string(generated ? "generated" : "samples") + (extras ? " with extras" : ""));
      Folders f;
      std::string error;
      if (generated)
        ASSERT_GT(gamefolder::writeGameFolder(f.game, {.files = 300, .seed = 7, .filesPerLevel = 40}, error), 0u);
      else
        writeSampleGame(f);
      convert(f, f.game, f.png,
              extras ? std::vector<std::string>{"--animate", "--sheet", "--palette", "--opaque"}
                     : std::vector<std::string>{});
      const RunResult r = import(f, {"-j", "3"});
      ASSERT_EQ(r.code, 0) << r.err;
      expectSameTree(gameTree(f.mod), treeOf(f.game));
    }
}

// One frame edited per format, in its own PNG or in the sheet: the rebuilt
// file decodes to the edit, every other frame and file stays as it was.
struct EditCase {
  const char* png;     // below PNG_DIR
  const char* file;    // the game file that changes
  bool sheet = false;  // the edit is made in the sheet PNG
};

TEST(PlughostImport, AnEditedFrameComesBackAndNothingElseChanges) {
  const EditCase cases[] = {
      {"sprites/walker.spr.1.png", "sprites/walker.spr"},
      {"sheets/atlas.dtx.zip.1.png", "sheets/atlas.dtx.zip"},  // kind 0
      {"sheets/pulse.dtx.sheet.png", "sheets/pulse.dtx", true},
      {"maps/valley.dmm.png", "maps/valley.dmm"},
      {"bitmaps/target.bmp.png", "bitmaps/target.bmp"},       // 8-bit
      {"bitmaps/gradient.bmp.png", "bitmaps/gradient.bmp"},   // 24-bit
      {"packs/things.bin/moon.bmp.png", "packs/things.bin"},  // PACK member
      {"data/TEX.DAT/fx/pulse.dtx.3.png", "data/TEX0.DAT"},   // TEX member, in its data file
  };
  for (const bool sheets : {false, true}) {
    Folders f;
    writeSampleGame(f);
    convert(f, f.game, f.png, sheets ? std::vector<std::string>{"--sheet"} : std::vector<std::string>{});
    std::set<std::string> changed, bySheet;
    for (const EditCase& c : cases) {
      if (c.sheet != sheets) continue;
      if (c.sheet) bySheet.insert(std::string(c.png).substr(0, std::string(c.png).size() - 10));
      Rgba picture = readRgba(f.png / c.png);
      paintOnePixel(picture);
      writeRgba(f.png / c.png, picture);
      changed.insert(c.file);
      if (std::string(c.file).starts_with("data/")) changed.insert("data/TEX.DAT");  // its offsets and sizes
    }
    const RunResult r = import(f);
    ASSERT_EQ(r.code, 0) << r.err;
    const auto game = treeOf(f.game), mod = gameTree(f.mod);
    ASSERT_EQ(namesOf(mod), namesOf(game));
    for (const auto& [name, bytes] : game) EXPECT_EQ(mod.at(name) != bytes, changed.count(name) != 0) << name;
    const fs::path again = f.dir.path() / "again";
    convert(f, f.mod, again, sheets ? std::vector<std::string>{"--sheet"} : std::vector<std::string>{});
    expectPicturesAsEdited(f.png, again, bySheet);
  }
}

// Editors reorder palettes and re-save files they did not change: only
// pixels count. A frame PNG that is gone keeps its frame.
TEST(PlughostImport, ResavedAndMissingFramesAreNoEdits) {
  Folders f;
  writeSampleGame(f);
  convert(f, f.game, f.png);
  // walker.spr.0.png again as a paletted PNG with entries 1 to 255 reversed.
  const Bytes original = readFileBytes(f.png / "sprites/walker.spr.0.png");
  PngImage png;
  ASSERT_EQ(plughost::pictures::decodePng(original.data(), original.size(), png), plughost::pictures::PngError::Ok);
  ASSERT_TRUE(png.paletted());
  plughost::pictures::Picture reordered{png.width, png.height, ColourType::Indexed, png.pixels, {}};
  for (uint8_t& k : reordered.pixels)
    if (k != 0) k = static_cast<uint8_t>(256 - k);
  for (size_t k = 0; k < png.palette.size(); ++k) {
    const size_t to = k == 0 ? 0 : 256 - k;
    reordered.palette[4 * to + 1] = png.palette[k].red;
    reordered.palette[4 * to + 2] = png.palette[k].green;
    reordered.palette[4 * to + 3] = png.palette[k].blue;
  }
  Bytes resaved;
  std::string error;
  ASSERT_TRUE(plughost::pictures::encodePng(reordered.view(), {9, {true, {}}}, resaved, error)) << error;
  ASSERT_NE(resaved, original);
  writeFile(f.png / "sprites/walker.spr.0.png", resaved);
  writeRgba(f.png / "bitmaps/gradient.bmp.png", readRgba(f.png / "bitmaps/gradient.bmp.png"));
  fs::remove(f.png / "sprites/rings.spr.3.png");
  const RunResult r = import(f);
  ASSERT_EQ(r.code, 0) << r.err;
  expectSameTree(gameTree(f.mod), treeOf(f.game));
}

// A frame edited in its own PNG and in the sheet: the same edit twice is
// one edit, two different ones are refused.
TEST(PlughostImport, AFrameEditedInItsPngAndInTheSheetMustAgree) {
  Folders f;
  writeSampleGame(f);
  convert(f, f.game, f.png, {"--sheet"});
  plughost::json::Value atlas;
  ASSERT_TRUE(plughost::json::parse(slurp(f.png / "sprites/walker.spr.sheet.json"), atlas));
  const plughost::json::Value& rect = atlas["frames"]["walker.spr.1.png"]["frame"];
  const uint32_t left = static_cast<uint32_t>(rect.integer("x")), top = static_cast<uint32_t>(rect.integer("y"));
  const Rgba original = readRgba(f.png / "sprites/walker.spr.1.png");
  for (const bool agree : {false, true}) {
    SCOPED_TRACE(agree ? "the same edit" : "different edits");
    Rgba frame = original, sheet = readRgba(f.png / "sprites/walker.spr.sheet.png");
    paintOnePixel(frame);
    // The sheet's copy: the same edit, or that one and one more pixel.
    Rgba inSheet = frame;
    if (!agree) {
      size_t painted = 0;
      while (std::equal(&frame.pixels[4 * painted], &frame.pixels[4 * painted] + 4, &original.pixels[4 * painted]))
        ++painted;
      paintOnePixel(inSheet, painted + 1);
    }
    for (uint32_t y = 0; y < frame.height; ++y)
      std::copy_n(&inSheet.pixels[4 * size_t{y} * frame.width], 4 * size_t{frame.width},
                  &sheet.pixels[4 * ((size_t{top} + y) * sheet.width + left)]);
    writeRgba(f.png / "sprites/walker.spr.1.png", frame);
    writeRgba(f.png / "sprites/walker.spr.sheet.png", sheet);
    const RunResult r = import(f, {"--changed-only"});
    if (agree) {
      ASSERT_EQ(r.code, 0) << r.err;
      const fs::path again = f.dir.path() / "again";
      convert(f, f.mod, again);
      EXPECT_TRUE(samePixels(readRgba(again / "sprites/walker.spr.1.png"), frame));
    } else {
      EXPECT_EQ(r.code, 1);
      EXPECT_NE(r.err.find("frame 1 is edited both in its own PNG and in the sheet"), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(f.mod / "sprites/walker.spr"));
    }
  }
}

// A colour the palette lacks is refused with where it is, then mapped to
// the nearest entry under --nearest; a sprite frame may change size, a
// kind-0 rectangle may not.
TEST(PlughostImport, ColoursAndSizesTheFormatCannotTakeAreRefused) {
  Folders f;
  writeSampleGame(f);
  convert(f, f.game, f.png);
  Rgba frame = readRgba(f.png / "sprites/walker.spr.1.png");
  size_t at = 0;
  while (frame.pixels[4 * at + 3] != 255) ++at;
  const uint8_t odd[4] = {1, 254, 3, 255};
  std::copy_n(odd, 4, &frame.pixels[4 * at]);
  writeRgba(f.png / "sprites/walker.spr.1.png", frame);
  RunResult r = import(f, {"--changed-only"});
  EXPECT_EQ(r.code, 1);
  const std::string where = "x " + std::to_string(at % frame.width) + ", y " + std::to_string(at / frame.width);
  EXPECT_NE(r.err.find("walker.spr"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(where), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(f.mod / "sprites/walker.spr"));
  r = import(f, {"--changed-only", "--nearest"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::exists(f.mod / "sprites/walker.spr"));

  Rgba larger{frame.width + 3, frame.height + 1, Bytes(size_t{frame.width + 3} * (frame.height + 1) * 4, 0)};
  writeRgba(f.png / "sprites/checker.spr.0.png", larger);
  Rgba kind0 = readRgba(f.png / "sheets/atlas.dtx.zip.1.png");
  kind0.width -= 1;
  kind0.pixels.resize(size_t{kind0.width} * kind0.height * 4);
  writeRgba(f.png / "sheets/atlas.dtx.zip.1.png", kind0);
  r = import(f, {"--changed-only", "--nearest", "--json"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find(R"("type":"rebuilt","source":")"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"("file":"sprites/checker.spr")"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"("type":"failure","source":")"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("atlas.dtx.zip"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"("type":"summary")"), std::string::npos) << r.out;
  const fs::path again = f.dir.path() / "again";
  convert(f, f.mod, again);
  EXPECT_TRUE(samePixels(readRgba(again / "sprites/checker.spr.0.png"), larger));
}

// A source whose edit is refused is the game's own file in MOD_DIR, so that
// MOD_DIR is always a whole game: on a first run, and where an earlier
// import had rebuilt it with an edit that is now refused.
TEST(PlughostImport, ARefusedSourceIsTheGamesFileInModDir) {
  Folders f;
  writeSampleGame(f);
  convert(f, f.game, f.png);
  const fs::path png = f.png / "sprites/walker.spr.1.png";
  const Rgba original = readRgba(png);
  Rgba accepted = original;
  paintOnePixel(accepted);
  writeRgba(png, accepted);
  ASSERT_EQ(import(f).code, 0);
  ASSERT_NE(slurp(f.mod / "sprites/walker.spr"), slurp(f.game / "sprites/walker.spr"));
  Rgba refused = original;
  size_t at = 0;
  while (refused.pixels[4 * at + 3] != 255) ++at;
  const uint8_t odd[4] = {1, 254, 3, 255};  // a colour its palette lacks
  std::copy_n(odd, 4, &refused.pixels[4 * at]);
  writeRgba(png, refused);
  for (const fs::path& mod : {f.mod, f.dir.path() / "first"}) {
    SCOPED_TRACE(mod.filename().string());
    const RunResult r = run({"import", f.png.string(), "-o", mod.string()});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "walker.spr: Refused: frame 1")) << r.err;
    expectSameTree(gameTree(mod), treeOf(f.game));
  }
}

// MOD_DIR takes the layout of the convert's inputs: a file given alone,
// several folders (one folder each), and a game folder that has moved.
TEST(PlughostImport, TheGameComesBackInTheLayoutOfTheConvertsInputs) {
  Folders f;
  writeSampleGame(f);
  const fs::path sprite = f.game / "sprites/walker.spr";
  convert(f, sprite, f.png);
  RunResult r = run({"import", f.png.string(), "-o", (f.game / "sprites/mod").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(treeOf(f.game / "sprites/mod").count("walker.spr"), 1u);
  EXPECT_EQ(readFileBytes(f.game / "sprites/mod/walker.spr"), readFileBytes(sprite));

  const fs::path both = f.dir.path() / "both";
  convert(f, f.game / "sprites", both, {(f.game / "maps").string()});
  r = run({"import", both.string(), "-o", f.mod.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  std::map<std::string, std::string> wanted;
  for (const char* folder : {"sprites", "maps"})
    for (const auto& [name, bytes] : treeOf(f.game / folder)) wanted[std::string(folder) + "/" + name] = bytes;
  expectSameTree(gameTree(f.mod), wanted);

  const fs::path moved = f.dir.path() / "moved";
  convert(f, f.game, f.png, {"--force"});
  fs::rename(f.game, moved);
  r = import(f, {"--changed-only"});
  // The originals are not where the manifest says: one line, with the way out.
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(contains(r.err, "is not there any more (moved? give it with --game)")) << r.err;
  r = run({"import", f.png.string(), "-o", (f.dir.path() / "mod2").string(), "--game", moved.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  expectSameTree(gameTree(f.dir.path() / "mod2"), treeOf(moved));
}

// Ctrl-C: what is placed is whole and stays, the temp area goes, and the
// same command again finishes the game folder.
TEST(PlughostImport, AnInterruptedImportKeepsWhatItPlacedAndTheNextOneFinishes) {
  Folders f;
  std::string error;
  ASSERT_GT(gamefolder::writeGameFolder(f.game, {.files = 600, .seed = 3, .filesPerLevel = 50}, error), 0u);
  convert(f, f.game, f.png);
  const auto game = treeOf(f.game);
  Background running({"import", f.png.string(), "-o", f.mod.string(), "-j", "2"});
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((!fs::exists(f.mod) || gameTree(f.mod).size() < 30) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  running.signal(SIGINT);
  ASSERT_EQ(running.wait(std::chrono::seconds(60)), 130) << running.err();
  const auto kept = gameTree(f.mod);
  EXPECT_GE(kept.size(), 30u);
  EXPECT_LT(kept.size(), game.size()) << "interrupted before the end";
  for (const auto& [name, bytes] : kept) EXPECT_EQ(bytes, game.at(name)) << name;
  for (const auto& e : fs::directory_iterator(f.mod / ".plughost"))
    EXPECT_FALSE(e.path().filename().string().starts_with("tmp-")) << e.path();
  const RunResult r = import(f);
  ASSERT_EQ(r.code, 0) << r.err;
  expectSameTree(gameTree(f.mod), game);
}

// The size of MOD_DIR's journal, 0 before there is one.
uintmax_t journalSize(const fs::path& mod) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(mod / ".plughost/journal", ec);
  return ec ? 0 : size;
}

// Runs an import and kills it once its journal has grown by grow bytes (the
// records of the files it placed), or lets it end.
void importKilled(const Folders& f, uintmax_t grow) {
  const uintmax_t before = journalSize(f.mod);
  Background running({"import", f.png.string(), "-o", f.mod.string(), "-j", "2"});
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!running.ended() && journalSize(f.mod) < before + grow && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  running.signal(SIGKILL);
  running.wait(std::chrono::seconds(30));
}

// SIGKILL, then edits of frames whose game files the killed run had
// written, then killed again: each file placed is recorded as it is placed,
// so the last run replaces what the killed ones wrote, refuses none of it,
// and ends with the folder an uninterrupted import of the same edits gives.
TEST(PlughostImport, ImportsKilledWithEditsBetweenAreFinishedByTheNext) {
  Folders f;
  std::string error;
  ASSERT_GT(gamefolder::writeGameFolder(f.game, {.files = 600, .seed = 5, .filesPerLevel = 50}, error), 0u);
  convert(f, f.game, f.png);
  importKilled(f, 8192);
  std::vector<std::string> edited;
  for (const auto& [name, bytes] : gameTree(f.mod)) {
    const std::string frame = name + (fs::exists(f.png / (name + ".0.png")) ? ".0.png" : ".png");
    if (!name.ends_with(".spr") || !fs::exists(f.png / frame) || edited.size() == 3) continue;
    Rgba picture = readRgba(f.png / frame);
    paintOnePixel(picture);
    writeRgba(f.png / frame, picture);
    edited.push_back(name);
  }
  ASSERT_FALSE(edited.empty()) << "the killed import wrote no sprite";
  importKilled(f, 512);
  const RunResult last = import(f);
  ASSERT_EQ(last.code, 0) << last.err;
  const fs::path whole = f.dir.path() / "whole";
  ASSERT_EQ(run({"import", f.png.string(), "-o", whole.string()}).code, 0);
  const auto mod = gameTree(f.mod);
  expectSameTree(mod, gameTree(whole));
  for (const std::string& name : edited) EXPECT_NE(mod.at(name), slurp(f.game / name)) << name;
}

// The import's temp and check folders swapped for links to a folder outside
// while it runs, again and again: nothing is ever made outside MOD_DIR, and
// a run after the race finishes the game folder.
TEST(PlughostImport, ItsFoldersSwappedForLinksDuringARunLeadNowhere) {
  Folders f;
  writeSampleGame(f);
  convert(f, f.game, f.png);
  // Edits of sources whose checks read files back from disk: a .dmm image, a PACK and a TEX member.
  for (const char* png : {"maps/valley.dmm.png", "packs/things.bin/moon.bmp.png", "data/TEX.DAT/fx/pulse.dtx.3.png"}) {
    Rgba picture = readRgba(f.png / png);
    paintOnePixel(picture);
    writeRgba(f.png / png, picture);
  }
  const fs::path outside = f.dir.path() / "outside";
  fs::create_directories(outside);
  // Watched: an entry made there and removed again before a look is seen too.
  const int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, outside.c_str(), IN_CREATE | IN_MOVED_TO), 0);
  const auto madeOutside = [watch] {
    alignas(inotify_event) char events[4096];
    return ::read(watch, events, sizeof events) > 0;
  };
  size_t swapped = 0;
  for (int round = 0; round < 10; ++round) {
    Background running({"import", f.png.string(), "-o", f.mod.string(), "-j", "2"});
    while (!running.ended()) {
      std::error_code ec;
      for (fs::directory_iterator e(f.mod / ".plughost", ec), end; !ec && e != end; e.increment(ec)) {
        const std::string name = e->path().filename().string();
        if ((!name.starts_with("tmp-") && !name.starts_with("check-")) || !e->is_directory(ec) || e->is_symlink(ec))
          continue;
        std::error_code moved;
        fs::rename(e->path(), f.mod / ".plughost" / ("moved-" + std::to_string(swapped)), moved);
        if (!moved && !::symlink(outside.c_str(), e->path().c_str())) ++swapped;
      }
    }
    // A file or the temp area whose folder was swapped is refused (1), or the run stops (3).
    const int code = running.wait(std::chrono::seconds(30));
    EXPECT_TRUE(code == 0 || code == 1 || code == 3) << code << ": " << running.err();
    EXPECT_FALSE(madeOutside()) << "round " << round;
  }
  EXPECT_GT(swapped, 0u) << "the race never swapped a folder";
  for (const auto& e : fs::directory_iterator(f.mod / ".plughost"))
    if (e.is_symlink()) fs::remove(e.path());
  const RunResult last = import(f);
  EXPECT_EQ(last.code, 0) << last.err;
  EXPECT_FALSE(madeOutside());
  ::close(watch);
}

// A disk that fills during an import, its check files too: the one line a
// full disk gives (exit 3), and once there is space the same command
// finishes the game folder.
TEST(PlughostImport, AFullDiskStopsTheImportWithOneLineAndTheNextFinishes) {
  Folders f;
  writeSampleGame(f);
  convert(f, f.game, f.png);
  const char* png = "data/TEX.DAT/fx/pulse.dtx.3.png";  // a member whose check writes the archive's files
  Rgba picture = readRgba(f.png / png);
  paintOnePixel(picture);
  writeRgba(f.png / png, picture);
  const fs::path disk = f.dir.path() / "disk", mod = disk / "mod";
  fs::create_directory(disk);
  if (getuid() != 0 || std::system(("mount -t tmpfs -o size=96k tmpfs " + disk.string() + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  const RunResult full = run({"import", f.png.string(), "-o", mod.string()});
  EXPECT_EQ(full.code, 3) << full.err;
  EXPECT_TRUE(contains(full.err, "no space left on the device of " + mod.string())) << full.err;
  EXPECT_FALSE(contains(full.err, "check file")) << full.err;
  EXPECT_EQ(std::system(("mount -o remount,size=64m " + disk.string()).c_str()), 0);
  const RunResult freed = run({"import", f.png.string(), "-o", mod.string()});
  EXPECT_EQ(freed.code, 0) << freed.err;
  const fs::path whole = f.dir.path() / "whole";
  ASSERT_EQ(run({"import", f.png.string(), "-o", whole.string()}).code, 0);
  expectSameTree(gameTree(mod), gameTree(whole));
  std::system(("umount " + disk.string()).c_str());
}

// A MOD_DIR an earlier version's import wrote, with its list of the files it
// wrote (.plughost-import.json): those files are the import's to replace,
// any other is not, and the list is taken into the journal and removed.
TEST(PlughostImport, AnEarlierVersionsRecordIsTakenOver) {
  Folders f;
  writeSampleGame(f);
  convert(f, f.game, f.png);
  fs::copy(f.game, f.mod, fs::copy_options::recursive);
  std::ofstream(f.mod / ".plughost-import.json")
      << R"({"record": "plughost-import", "version": 1, "files": ["sprites/walker.spr"]})";
  for (const char* png : {"sprites/walker.spr.1.png", "maps/valley.dmm.png"}) {
    Rgba picture = readRgba(f.png / png);
    paintOnePixel(picture);
    writeRgba(f.png / png, picture);
  }
  const RunResult r = import(f);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_TRUE(contains(r.err, "maps/valley.dmm")) << r.err;
  EXPECT_TRUE(contains(r.err, "a file plughost did not write lies at its path")) << r.err;
  EXPECT_NE(slurp(f.mod / "sprites/walker.spr"), slurp(f.game / "sprites/walker.spr"));
  EXPECT_EQ(slurp(f.mod / "maps/valley.dmm"), slurp(f.game / "maps/valley.dmm"));
  EXPECT_FALSE(fs::exists(f.mod / ".plughost-import.json"));
}

// Where MOD_DIR may not be, a manifest that is not a convert's, a file
// import did not write, and a run again that finds its work done.
TEST(PlughostImport, FoldersAndFilesAreTreatedAsSafelyAsConvertTreatsThem) {
  Folders f;
  writeSampleGame(f);
  convert(f, f.game, f.png);
  for (const fs::path& inside : {f.game, f.game / "mod", f.png / "mod"}) {
    const RunResult r = run({"import", f.png.string(), "-o", inside.string()});
    EXPECT_EQ(r.code, 2) << inside << r.err;
    EXPECT_FALSE(fs::exists(f.png / "mod") || fs::exists(f.game / "mod")) << inside;
  }
  // A link below MOD_DIR leads nowhere: what lies behind it stays as it is.
  const fs::path elsewhere = f.dir.path() / "elsewhere", linked = f.dir.path() / "linked";
  fs::create_directories(elsewhere);
  fs::create_directories(linked);
  fs::create_directory_symlink(elsewhere, linked / "maps");
  RunResult r = run({"import", f.png.string(), "-o", linked.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("maps/valley.dmm"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(elsewhere));
  fs::create_directories(f.mod / "sprites");
  writeFile(f.mod / "sprites/walker.spr", Bytes{'m', 'i', 'n', 'e'});
  r = import(f);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
  EXPECT_EQ(readFileBytes(f.mod / "sprites/walker.spr"), (Bytes{'m', 'i', 'n', 'e'}));
  r = import(f, {"--force"});
  ASSERT_EQ(r.code, 0) << r.err;
  expectSameTree(gameTree(f.mod), treeOf(f.game));
  r = import(f, {"--json"});  // again: everything is there already
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find(R"("copied":0,"unchanged":20)"), std::string::npos) << r.out;

  const std::string manifest = slurp(f.png / "manifest.json");
  for (const std::string& damaged : {manifest.substr(0, manifest.size() / 2),
                                     std::string(R"({"manifest": "plughost", "version": 1, "command": "extract",)"
                                                 R"( "sources": []})")}) {
    writeFile(f.png / "manifest.json", Bytes(damaged.begin(), damaged.end()));
    r = import(f);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// A manifest someone edited or handed over names the game folder itself:
// a source forged whole (its path, input folder and path below together) is
// refused, as is a folder whose journal is not this machine's convert's
// (a copy, a folder received), which needs --game; nothing is read outside
// the game folder.
TEST(PlughostImport, TheGameFolderComesFromTheJournalOrGameNotFromTheManifest) {
  Folders f;
  writeSampleGame(f);
  convert(f, f.game, f.png);
  const fs::path copied = f.dir.path() / "copied";
  fs::copy(f.png, copied, fs::copy_options::recursive);
  const fs::path secret = f.dir.path() / "secret/passwd";
  writeFile(secret, Bytes{'s', 'e', 'c', 'r', 'e', 't'});
  const std::string manifest = slurp(f.png / "manifest.json");
  std::string edited = manifest;
  const std::string forged = R"({"path":")" + secret.string() + R"(","inputRoot":")" + secret.parent_path().string() +
                             R"(","below":"passwd","kind":"not-image","complete":true,"outputs":[],"failures":[]},)";
  edited.replace(edited.find("\"sources\":[") + 11, 0, forged);
  std::ofstream(f.png / "manifest.json", std::ios::binary) << edited;
  struct Case {
    const char* name;
    fs::path png;
    const char* says;  // in the one line of the refusal
  };
  const std::vector<Case> cases = {
      {"a forged source", f.png, "no convert on this machine read it into this folder"},
      {"a copied folder", copied, "give the game folder with --game"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path mod = f.dir.path() / (std::string(c.name) + "-mod");
    const RunResult r = run({"import", c.png.string(), "-o", mod.string()});
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_TRUE(contains(r.err, c.says)) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(mod / "passwd"));
  }
  // A folder received imports with --game, which says where its game lies.
  const fs::path mod = f.dir.path() / "copied-mod";
  const RunResult r = run({"import", copied.string(), "-o", mod.string(), "--game", f.game.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  expectSameTree(gameTree(mod), treeOf(f.game));
}

// The picture at another size, each pixel its nearest: only colours the picture has.
Rgba scaled(const Rgba& p, uint32_t width, uint32_t height) {
  Rgba out{width, height, Bytes(size_t{width} * height * 4)};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const size_t from = size_t{y * p.height / height} * p.width + x * p.width / width;
      std::copy_n(&p.pixels[4 * from], 4, &out.pixels[4 * (size_t{y} * width + x)]);
    }
  return out;
}

// The "failed:" lines of an import's standard error.
size_t failureLines(const std::string& err) {
  size_t lines = 0;
  for (size_t at = err.find("failed: "); at != std::string::npos; at = err.find("failed: ", at + 1)) ++lines;
  return lines;
}

// A PNG of a header and these bytes of image data, written with our own chunk writer.
Bytes pngOf(uint32_t width, uint32_t height, const Bytes& imageData) {
  Bytes file;
  plughost::pictures::PngChunks png(file);
  png.signature();
  png.header(width, height, ColourType::Rgba);
  png.chunk("IDAT", imageData.data(), imageData.size());
  png.end();
  return file;
}

// A file that claims width x height over three bytes of image data: decoding
// it fails (the data is far too short), so a refusal that names its size was
// made from its header.
Bytes headerOnlyPng(uint32_t width, uint32_t height) { return pngOf(width, height, {0x78, 0x9c, 0x03}); }

// The bomb: 16384 x 16384 RGBA (2^28 pixels, the decoder's own limit) whose
// rows are all zero, deflated near deflate's best ratio of 1032 to 1, so that
// a file of about 1 MB is a valid PNG of 1 GiB of pixels, long enough for
// the decoder's check of the data's length.
const Bytes& bombPng() {
  static const Bytes bomb = [] {
    constexpr uint32_t kSide = 16384;
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    const Bytes zeros(1 << 20, 0);
    Bytes stream, out(1 << 16);
    uint64_t left = uint64_t{kSide} * (1 + 4 * uint64_t{kSide});  // each row: its filter byte, then its pixels
    int code = Z_OK;
    while (code != Z_STREAM_END) {
      const uInt take = static_cast<uInt>(std::min<uint64_t>(left, zeros.size()));
      z.next_in = const_cast<Bytef*>(zeros.data());  // zlib reads it only
      z.avail_in = take;
      left -= take;
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        code = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
        stream.insert(stream.end(), out.data(), z.next_out);
      } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return pngOf(kSide, kSide, stream);
  }();
  return bomb;
}

// Fifteen bombs at -j 15, in sources of every format (frames that may grow,
// kind-0 rectangles that may not, sheets): each is refused from its header
// with its size and the limit, the rest of the import goes on (an edit
// elsewhere is rebuilt, every other file copied), the exit code is that of a
// failed source, and the run stays far below the gigabytes the bombs claim.
TEST(PlughostImport, BombsAreRefusedFromTheirHeaderAndTheRestGoesOn) {
  Folders f;
  writeSampleGame(f);
  struct Copy {
    const char* from;  // below the game folder
    const char* name;  // its copies' name, with {} for the number
    const char* bomb;  // the PNG of each copy made a bomb, {} the number
    const char* limit;
  };
  const Copy copies[] = {
      {"sprites/walker.spr", "walker-{}.spr", "walker-{}.spr.1.png", "more pixels than frame 1 may grow to"},
      {"bitmaps/target.bmp", "target-{}.bmp", "target-{}.bmp.png", "more pixels than frame 0 may grow to"},
      {"maps/valley.dmm", "valley-{}.dmm", "valley-{}.dmm.png", "more pixels than frame 0 may grow to"},
      {"sheets/atlas.dtx.zip", "atlas-{}.dtx.zip", "atlas-{}.dtx.zip.0.png", "which cannot change size"},
      {"sheets/pulse.dtx", "pulse-{}.dtx", "pulse-{}.dtx.sheet.png", "more pixels than the sheet may grow to"},
  };
  const auto numbered = [](std::string text, int n) { return text.replace(text.find("{}"), 2, std::to_string(n)); };
  fs::create_directories(f.game / "bombs");
  for (const Copy& c : copies)
    for (int n = 1; n <= 3; ++n) fs::copy_file(f.game / c.from, f.game / "bombs" / numbered(c.name, n));
  convert(f, f.game, f.png, {"--sheet"});
  std::vector<std::pair<std::string, const char*>> bombs;  // the PNG, the limit its line names
  for (const Copy& c : copies)
    for (int n = 1; n <= 3; ++n) {
      bombs.emplace_back("bombs/" + numbered(c.bomb, n), c.limit);
      ASSERT_TRUE(fs::exists(f.png / bombs.back().first)) << bombs.back().first;
      writeFile(f.png / bombs.back().first, bombPng());
    }
  Rgba walker = readRgba(f.png / "sprites/walker.spr.1.png");
  paintOnePixel(walker);
  writeRgba(f.png / "sprites/walker.spr.1.png", walker);

  const RunResult r = import(f, {"-j", "15"});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_LT(r.peakKilobytes, 1024 * 1024) << "peak resident memory in kB";
  RecordProperty("peakKilobytes", std::to_string(r.peakKilobytes));
  EXPECT_EQ(failureLines(r.err), bombs.size()) << r.err;
  for (const auto& [png, limit] : bombs) {
    const size_t at = r.err.find(png + ": ");
    ASSERT_NE(at, std::string::npos) << png << "\n" << r.err;
    const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
    EXPECT_TRUE(contains(line, "16384 x 16384")) << line;
    EXPECT_TRUE(contains(line, limit)) << line;
  }
  // The refused sources are the game's files, the edit beside them rebuilt.
  auto game = treeOf(f.game), mod = gameTree(f.mod);
  EXPECT_NE(mod.at("sprites/walker.spr"), game.at("sprites/walker.spr")) << "the edit beside the bombs is rebuilt";
  mod.erase("sprites/walker.spr");
  game.erase("sprites/walker.spr");
  expectSameTree(mod, game);
}

// A frame may grow as far as its format and the growth limit allow (16
// times its pixels, at least 256 x 256), and such an edit is rebuilt; past
// either, or at another size where the format keeps it, the PNG is refused
// from its header (its data could not even be decoded).
TEST(PlughostImport, AFrameGrowsAsFarAsItsFormatAndTheLimitAllow) {
  Folders f;
  writeSampleGame(f);
  for (const char* name : {"big.spr", "big-over.spr", "big-small-over.spr"})
    writeFile(f.game / "sprites" / name, spriteBytes({{100, 100}, {2, 2}}));
  fs::copy_file(f.game / "sprites/walker.spr", f.game / "sprites/walker-wide.spr");
  convert(f, f.game, f.png);
  struct Case {
    const char* png;
    uint32_t width, height;
    const char* refusal;  // nullptr: the edit is rebuilt
  };
  const Case cases[] = {
      {"sprites/big.spr.0.png", 400, 400, nullptr},  // 16 times its 100 x 100
      {"sprites/big.spr.1.png", 256, 256, nullptr},  // 2 x 2 grows to the floor
      {"sheets/pulse.dtx.0.png", 80, 80, nullptr},   // kind 1
      {"bitmaps/target.bmp.png", 90, 90, nullptr},   // 8-bit
      {"sprites/big-over.spr.0.png", 401, 400,
       "the PNG is 401 x 400, more pixels than frame 0 may grow to: at most 160000"},
      {"sprites/big-small-over.spr.1.png", 256, 257,
       "the PNG is 256 x 257, more pixels than frame 1 may grow to: at most 65536"},
      {"sprites/walker-wide.spr.0.png", 32768, 2,
       "frame 0: the format holds frames of at most 32767 pixels a side, not 32768 x 2"},
      {"sheets/atlas.dtx.zip.1.png", 127, 128,
       "frame 1 is a 128 x 128 rectangle of the sheet, which cannot change size; the edit is 127 x 128"},
  };
  std::map<std::string, Rgba> edits;
  for (const Case& c : cases) {
    if (c.refusal != nullptr) {
      writeFile(f.png / c.png, headerOnlyPng(c.width, c.height));
      continue;
    }
    const Rgba grown = scaled(readRgba(f.png / c.png), c.width, c.height);
    writeRgba(f.png / c.png, grown);
    edits[c.png] = grown;
  }
  const RunResult r = import(f, {"--changed-only", "-j", "4"});
  EXPECT_EQ(r.code, 1) << r.err;
  for (const Case& c : cases) {
    if (c.refusal == nullptr) continue;
    const std::string line = std::string(c.png) + ": " + c.refusal;
    EXPECT_TRUE(contains(r.err, line)) << line << "\n" << r.err;
  }
  EXPECT_EQ(failureLines(r.err), 4u) << r.err;
  const fs::path again = f.dir.path() / "again";
  convert(f, f.mod, again);
  for (const auto& [png, edit] : edits)
    EXPECT_TRUE(samePixels(readRgba(again / png), edit)) << png << " as it was rebuilt";
}

}  // namespace
#endif
