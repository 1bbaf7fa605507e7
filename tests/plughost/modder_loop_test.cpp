// The modder's loop as modders run it: convert, edit, convert again (with
// other options, --force, in a copied folder, in a folder an earlier version
// wrote, with the game changed under the edit), then import (with the game
// changed since, a refused member beside an accepted one, an edit undone, a
// file in MOD_DIR edited by hand). The modder's work is never lost, and
// MOD_DIR is always a whole game.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "import_fixtures.h"
#if ORVA_WITH_PALIMAGE && ORVA_WITH_TILESHEET && ORVA_WITH_DIBIMAGE && ORVA_WITH_SPLITARCHIVE && ORVA_WITH_FLATARCHIVE

namespace {

namespace fs = std::filesystem;
using namespace plughost_test;
using namespace import_fixtures;

constexpr const char* kFrame = "sprites/walker.spr.1.png";

// One pixel of the frame painted; the edited PNG's bytes.
std::string editFrame(const fs::path& png, size_t skip = 0) {
  Rgba picture = readRgba(png);
  paintOnePixel(picture, skip);
  writeRgba(png, picture);
  return slurp(png);
}

// The frame as the game in folder gives it now (converted afresh).
Rgba frameOf(const Folders& f, const fs::path& game, const std::string& name, const std::string& as) {
  const fs::path again = f.dir.path() / as;
  convert(f, game, again);
  return readRgba(again / name);
}

// text with every piece that begins with from and ends at the first until
// after it taken out.
std::string without(std::string text, const std::string& from, const std::string& until) {
  for (size_t at; (at = text.find(from)) != std::string::npos;)
    text.erase(at, text.find(until, at + from.size()) + until.size() - at);
  return text;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// A manifest of the first version: no hashes, no typed settings, no user's
// edits; with the journal gone, as an earlier version's folder copied here.
void makeVersionOne(const fs::path& png) {
  std::string text = slurp(png / "manifest.json");
  text = without(without(text, ",\"hash\":\"", "\""), ",\"pictures\":{", "}");
  text = replaced(text, "\"version\":2", "\"version\":1");
  ASSERT_FALSE(contains(text, "\"hash\""));
  std::ofstream(png / "manifest.json", std::ios::binary) << text;
  fs::remove_all(png / ".plughost-journal");
}

TEST(ModderLoop, AnEditSurvivesEveryConvertAgainAndImportCarriesIt) {
  struct Case {
    const char* what;
    std::vector<std::string> again;                          // the options of the second convert
    std::function<void(Folders&, fs::path& png)> meanwhile;  // what happened to the folders
  };
  const Case cases[] = {
      {"--sheet added", {"--sheet"}, {}},
      {"--force", {"--force"}, {}},
      {"another PNG level", {"--png-level", "6"}, {}},
      {"the game copied (new times, same bytes)",
       {},
       [](Folders& f, fs::path&) {
         for (const auto& e : fs::recursive_directory_iterator(f.game))
           if (e.is_regular_file())
             fs::last_write_time(e.path(), fs::last_write_time(e.path()) + std::chrono::seconds(30));
       }},
      {"the folder copied elsewhere",
       {},
       [](Folders& f, fs::path& png) {
         const fs::path copy = f.dir.path() / "copied";
         fs::copy(png, copy, fs::copy_options::recursive);
         png = copy;
       }},
      {"a folder of the earlier version, forced", {"--force"}, [](Folders&, fs::path& png) { makeVersionOne(png); }},
      {"a folder of the earlier version", {}, [](Folders&, fs::path& png) { makeVersionOne(png); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folders f;
    writeSampleGame(f);
    convert(f, f.game, f.png);
    const std::string edit = editFrame(f.png / kFrame);
    fs::path png = f.png;
    if (c.meanwhile) c.meanwhile(f, png);
    const auto before = treeOf(png);
    std::vector<std::string> args = {"convert", f.game.string(), "-o", png.string()};
    args.insert(args.end(), c.again.begin(), c.again.end());
    const RunResult again = run(args);
    ASSERT_LE(again.code, 1) << again.err;
    EXPECT_EQ(slurp(png / kFrame), edit);
    const auto after = treeOf(png);
    for (const auto& [name, bytes] : after)
      EXPECT_FALSE(name.starts_with("sprites/walker.spr~") || contains(name, ".mine.")) << name << " beside the edit";
    // Kept where the source was done again; a source left as it was says nothing.
    if (contains(again.out, "kept ")) {
      EXPECT_TRUE(contains(again.out, "kept 1 edited picture")) << again.out;
    }
    f.png = png;
    const RunResult r = import(f);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(samePixels(frameOf(f, f.mod, kFrame, "back"), readRgba(png / kFrame)));
  }
}

TEST(ModderLoop, AnEditUnderAChangedSourceIsSetAsideBesideTheFreshFrame) {
  Folders f;
  writeSampleGame(f);
  convert(f, f.game, f.png);
  const std::string edit = editFrame(f.png / kFrame);
  fs::copy_file(f.game / "sprites/rings.spr", f.game / "sprites/walker.spr", fs::copy_options::overwrite_existing);
  const RunResult again = run({"convert", f.game.string(), "-o", f.png.string()});
  ASSERT_EQ(again.code, 1) << again.err;  // the samples' broken files
  EXPECT_TRUE(contains(again.err, "set aside as sprites/walker.spr.1.mine.png")) << again.err;
  EXPECT_EQ(slurp(f.png / "sprites/walker.spr.1.mine.png"), edit);
  EXPECT_TRUE(samePixels(readRgba(f.png / kFrame), frameOf(f, f.game, "sprites/rings.spr.1.png", "fresh")));
  EXPECT_TRUE(
      contains(slurp(f.png / "manifest.json"), "\"role\":\"user-edit\",\"path\":\"sprites/walker.spr.1.mine.png\""));
  // import does not take it, and says so.
  const RunResult imported = import(f);
  EXPECT_TRUE(contains(imported.err, "sprites/walker.spr.1.mine.png: an edit set aside")) << imported.err;
  // The set-aside edit stays the user's in the run after.
  const RunResult third = run({"convert", f.game.string(), "-o", f.png.string(), "--force"});
  EXPECT_EQ(slurp(f.png / "sprites/walker.spr.1.mine.png"), edit) << third.err;
  EXPECT_FALSE(fs::exists(f.png / "sprites/walker.spr.1.mine~2.png"));
}

TEST(ModderLoop, AGameChangedSinceTheConvertIsRefusedAndModDirHoldsTheGamesFile) {
  Folders f;
  writeSampleGame(f);
  convert(f, f.game, f.png);
  editFrame(f.png / kFrame);
  fs::copy_file(f.game / "sprites/rings.spr", f.game / "sprites/walker.spr", fs::copy_options::overwrite_existing);
  const RunResult r = import(f);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_TRUE(contains(r.err, "walker.spr: Refused: changed since the convert; convert it again")) << r.err;
  EXPECT_EQ(slurp(f.mod / "sprites/walker.spr"), slurp(f.game / "sprites/walker.spr"));
  // A game folder moved away: the hint of --game.
  fs::rename(f.game, f.dir.path() / "moved");
  const RunResult moved = run({"import", f.png.string(), "-o", (f.dir.path() / "mod2").string()});
  EXPECT_NE(moved.code, 0);
  EXPECT_TRUE(contains(moved.err, "give it with --game")) << moved.err;
}

TEST(ModderLoop, ARefusedMemberLeavesItsArchiveRebuiltWithTheOthersEdits) {
  Folders f;
  writeSampleGame(f);
  convert(f, f.game, f.png);
  const std::string accepted = "data/TEX.DAT/fx/pulse.dtx.3.png", refused = "data/TEX.DAT/hero/walk.dtx.1.png";
  editFrame(f.png / accepted);
  const Rgba original = readRgba(f.png / refused);
  Rgba odd = original;
  size_t at = 0;
  while (odd.pixels[4 * at + 3] != 255) ++at;
  const uint8_t colour[4] = {1, 254, 3, 255};  // a colour its palette lacks
  std::copy_n(colour, 4, &odd.pixels[4 * at]);
  writeRgba(f.png / refused, odd);
  const RunResult r = import(f);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_TRUE(contains(r.err, "TEX.DAT member hero\\walk.dtx: Refused: frame 1")) << r.err;
  // Every member reads back, the accepted edit in it, the refused member as the game has it.
  const fs::path back = f.dir.path() / "back", game = f.dir.path() / "game-again";
  const RunResult fromMod = run({"convert", f.mod.string(), "-o", back.string(), "-q"});
  const RunResult fromGame = run({"convert", f.game.string(), "-o", game.string(), "-q"});
  EXPECT_EQ(fromMod.err, replaced(fromGame.err, f.game.string(), f.mod.string()));
  EXPECT_TRUE(samePixels(readRgba(back / accepted), readRgba(f.png / accepted)));
  EXPECT_TRUE(samePixels(readRgba(back / refused), original));
  EXPECT_NE(slurp(f.mod / "data/TEX.DAT"), slurp(f.game / "data/TEX.DAT"));
}

TEST(ModderLoop, ChangedOnlyHoldsExactlyTheFilesThatDifferFromTheGame) {
  Folders f;
  writeSampleGame(f);
  convert(f, f.game, f.png);
  const std::string original = slurp(f.png / kFrame);
  editFrame(f.png / kFrame);
  ASSERT_EQ(import(f, {"--changed-only"}).code, 0);
  EXPECT_EQ(namesOf(gameTree(f.mod)), std::vector<std::string>{"sprites/walker.spr"});
  // diff reads such a MOD_DIR as an overlay on the game: the one sprite changed, nothing removed.
  const RunResult diff = run({"--json", "diff", f.game.string(), f.mod.string()});
  EXPECT_EQ(diff.code, 1) << diff.err;
  EXPECT_TRUE(contains(diff.out, "\"path\":\"sprites/walker.spr\"")) << diff.out;
  EXPECT_FALSE(contains(diff.out, "\"class\":\"removed\"")) << diff.out;
  std::ofstream(f.png / kFrame, std::ios::binary) << original;  // the edit undone
  const RunResult undone = import(f, {"--changed-only"});
  ASSERT_EQ(undone.code, 0) << undone.err;
  EXPECT_TRUE(contains(undone.out, "removed: sprites/walker.spr")) << undone.out;
  EXPECT_TRUE(gameTree(f.mod).empty());
}

TEST(ModderLoop, AFileInModDirEditedByHandIsReplacedOnlyWithForce) {
  Folders f;
  writeSampleGame(f);
  convert(f, f.game, f.png);
  editFrame(f.png / kFrame);
  ASSERT_EQ(import(f).code, 0);
  std::ofstream(f.mod / "sprites/walker.spr", std::ios::binary | std::ios::app) << "mine";
  const std::string byHand = slurp(f.mod / "sprites/walker.spr");
  editFrame(f.png / kFrame, 7);
  const RunResult r = import(f);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_TRUE(contains(r.err, "sprites/walker.spr") && contains(r.err, "--force")) << r.err;
  EXPECT_EQ(slurp(f.mod / "sprites/walker.spr"), byHand);
  ASSERT_EQ(import(f, {"--force"}).code, 0);
  EXPECT_NE(slurp(f.mod / "sprites/walker.spr"), byHand);
}

TEST(ModderLoop, AMatchPatternOfAnyCharactersReachesImport) {
  Folders f;
  writeSampleGame(f);
  convert(f, f.game, f.png, {"--match", "*[;=k]*"});
  editFrame(f.png / kFrame);
  const RunResult r = import(f);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(slurp(f.mod / "sprites/walker.spr"), slurp(f.game / "sprites/walker.spr"));
}

// Two palette entries of one colour: a pixel painted with the second keeps
// it (palette cycling and special entries rely on the index, not the colour).
TEST(ModderLoop, APaintedIndexIsKeptWhereItsColourIsTheOriginalsThere) {
  Folders f;
  writeSampleGame(f);
  convert(f, f.game, f.png);
  const std::string frame = "data/TEX.DAT/hero/walk.dtx.0.png";
  const Bytes bytes = readFileBytes(f.png / frame);
  plughost::pictures::PngImage png;
  ASSERT_EQ(plughost::pictures::decodePng(bytes.data(), bytes.size(), png), plughost::pictures::PngError::Ok);
  ASSERT_TRUE(png.paletted());
  // The later of two entries of one colour, and a pixel of another colour to paint with it.
  size_t twin = 0;
  for (size_t j = 2; j < png.palette.size() && twin == 0; ++j)
    for (size_t i = 1; i < j && twin == 0; ++i)
      if (png.palette[i] == png.palette[j]) twin = j;
  ASSERT_NE(twin, 0u) << "the sample's palette has no two entries of one colour";
  size_t at = 0;
  while (at < png.pixels.size() && (png.pixels[at] == 0 || png.palette[png.pixels[at]] == png.palette[twin])) ++at;
  ASSERT_LT(at, png.pixels.size());
  plughost::pictures::Picture painted{png.width, png.height, ColourType::Indexed, png.pixels, {}};
  painted.pixels[at] = static_cast<uint8_t>(twin);
  for (size_t k = 0; k < png.palette.size(); ++k) {
    painted.palette[4 * k + 1] = png.palette[k].red;
    painted.palette[4 * k + 2] = png.palette[k].green;
    painted.palette[4 * k + 3] = png.palette[k].blue;
  }
  Bytes edited;
  std::string error;
  ASSERT_TRUE(plughost::pictures::encodePng(painted.view(), {1, {true, {}}}, edited, error)) << error;
  writeFile(f.png / frame, edited);
  const RunResult r = import(f);
  ASSERT_EQ(r.code, 0) << r.err;
  const fs::path back = f.dir.path() / "back";
  convert(f, f.mod, back);
  const Bytes again = readFileBytes(back / frame);
  plughost::pictures::PngImage rebuilt;
  ASSERT_EQ(plughost::pictures::decodePng(again.data(), again.size(), rebuilt), plughost::pictures::PngError::Ok);
  ASSERT_TRUE(rebuilt.paletted());
  EXPECT_EQ(rebuilt.pixels[at], twin);
  EXPECT_EQ(rebuilt.pixels, painted.pixels);
}

// What import does not read is said, one line each, never taken in silence.
TEST(ModderLoop, EditsImportDoesNotReadAreSaid) {
  Folders f;
  writeSampleGame(f);
  convert(f, f.game, f.png, {"--animate", "--sheet"});
  fs::copy_file(f.png / kFrame, f.png / "sprites/walker.spr.4.png");
  Rgba animation = readRgba(f.png / "sprites/walker.spr.apng.png");
  paintOnePixel(animation);
  writeRgba(f.png / "sprites/walker.spr.apng.png", animation);
  // checker.spr has three frames: its sheet's fourth cell is the gap.
  Rgba sheet = readRgba(f.png / "sprites/checker.spr.sheet.png");
  std::fill_n(sheet.pixels.end() - 4, 4, uint8_t{200});
  writeRgba(f.png / "sprites/checker.spr.sheet.png", sheet);
  const RunResult r = import(f);
  EXPECT_EQ(r.code, 0) << r.err;
  for (const char* said : {"sprites/walker.spr.4.png: a PNG the convert did not write is not read back",
                           "sprites/walker.spr.apng.png: an animated PNG is not read back",
                           "sprites/checker.spr.sheet.png: 1 pixel painted between the frames' cells is not read back"})
    EXPECT_TRUE(contains(r.err, said)) << said << "\n" << r.err;
  const RunResult json = run({"--json", "import", f.png.string(), "-o", (f.dir.path() / "mod2").string()});
  EXPECT_TRUE(contains(json.out, "{\"type\":\"warning\",\"reason\":\"sprites/walker.spr.4.png")) << json.out;
}

// An edited sheet is the user's as an edited frame is: kept over --force,
// and import carries it into its frames.
TEST(ModderLoop, AnEditedSheetIsKeptAndCarriedLikeAFrame) {
  Folders f;
  writeSampleGame(f);
  convert(f, f.game, f.png, {"--sheet"});
  const std::string sheet = "sprites/walker.spr.sheet.png";
  const std::string edit = editFrame(f.png / sheet);
  const RunResult again = run({"convert", f.game.string(), "-o", f.png.string(), "--sheet", "--force"});
  ASSERT_LE(again.code, 1) << again.err;
  EXPECT_TRUE(contains(again.out, "kept 1 edited picture")) << again.out;
  EXPECT_EQ(slurp(f.png / sheet), edit);
  EXPECT_FALSE(fs::exists(f.png / "sprites/walker.spr.sheet~2.png"));
  const RunResult r = import(f);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(slurp(f.mod / "sprites/walker.spr"), slurp(f.game / "sprites/walker.spr"));
}

}  // namespace
#endif
