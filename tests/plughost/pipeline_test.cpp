// plughost convert and extract at scale and across runs: interrupted runs,
// re-runs, the manifest, JSON lines, several inputs, bounded output and
// names in linear time, on small generated folders.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

#include "game_folder.h"
#include "glob.h"
#include "journal.h"
#include "json_value.h"
#include "pack_writer.h"
#if ORVA_WITH_SPLITARCHIVE && ORVA_WITH_TILESHEET
#include "sheet_writer.h"
#include "tex_writer.h"
#endif
#include "plughost_run.h"
#if ORVA_WITH_DIBIMAGE
#include "bitmap_writer.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace plughost_test;

// Counts by the last extension, so thumbnails and names such as a.spr.apng.png count as well as
// frames. The error_code overloads let it run beside a live convert: a root that does not exist
// yet gives 0, and an error while walking ends the loop with the count so far instead of throwing.
size_t pngCount(const fs::path& root) {
  size_t n = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".png") ++n;
  return n;
}

// Looks only at the direct children of root, which is where a run puts its temp area. The folder
// must exist, because this form of directory_iterator throws when it cannot open it.
bool hasTempArea(const fs::path& root) {
  for (const auto& e : fs::directory_iterator(root))
    if (e.path().filename().string().starts_with(".plughost-tmp-")) return true;
  return false;
}

// Writes the generated folder below the test's temp folder and returns its path. The check inside
// does not stop the test, so after a failure the caller still gets the path and fails in its own
// steps.
fs::path gameFolder(const TempDir& dir, size_t files) {
  const fs::path game = dir.path() / "game";
  std::string error;
  gamefolder::Options options;
  options.files = files;
  options.filesPerLevel = 25;
  EXPECT_GT(gamefolder::writeGameFolder(game, options, error), 0u) << error;
  return game;
}

// Every file's modification time, to see that a run wrote nothing.
std::map<std::string, fs::file_time_type> timesOf(const fs::path& root) {
  // Keyed by the name below root, so the maps of two moments compare directly: a file added or
  // removed makes them differ just as a rewritten one does.
  std::map<std::string, fs::file_time_type> times;
  for (const auto& [name, bytes] : treeOf(root)) times[name] = fs::last_write_time(root / name);
  return times;
}

// Text that does not parse is recorded as a failure with at most its first 200 characters, and the
// caller goes on with whatever the parser left in value.
plughost::json::Value parseJson(const std::string& text) {
  plughost::json::Value value;
  EXPECT_TRUE(plughost::json::parse(text, value)) << text.substr(0, 200);
  return value;
}

// Makes the parent folders first, so tests can name nested paths directly, and replaces a file
// already there. The stream is a temporary, closed at the end of its statement, so the bytes are
// handed over before a run starts on them.
void writeFile(const fs::path& file, const Bytes& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The uninterrupted run into whole is the yardstick: what the interrupted run kept is compared
// with it file by file, and after the finishing run the two trees must be equal.
TEST(PlughostPipeline, AnInterruptedRunKeepsItsFilesAndTheNextOneFinishesIt) {
  TempDir dir;
  const fs::path game = gameFolder(dir, 400);
  const fs::path whole = dir.path() / "whole", out = dir.path() / "out";
  ASSERT_EQ(run({"convert", game.string(), "-o", whole.string(), "-q"}).code, 1) << "the broken files fail";

  // A leftover temp area of a run that is gone is removed.
  fs::create_directories(out / ".plughost-tmp-999999999" / "w0");
  Background convert({"convert", game.string(), "-o", out.string(), "-j", "2"});
  // Interrupting by progress rather than by a fixed time makes sure that some pictures exist on
  // slow and fast machines alike. The deadline only keeps the loop from spinning forever if no
  // pictures come.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (pngCount(out) < 20 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  convert.signal(SIGINT);
  // 130 is the shell convention for a program ended by SIGINT: 128 plus signal number 2.
  ASSERT_EQ(convert.wait(std::chrono::seconds(60)), 130) << convert.err();
  EXPECT_TRUE(contains(convert.err(), "plughost: interrupted: ")) << convert.err();
  EXPECT_TRUE(contains(convert.err(), "run the same command again to finish"));
  EXPECT_FALSE(hasTempArea(out));
  // Taken after the process has ended and its temp area is gone, so the number is final and covers
  // placed files only.
  const size_t kept = pngCount(out);
  EXPECT_GE(kept, 20u);
  EXPECT_LT(kept, pngCount(whole)) << "interrupted before the end";
  // Every file kept is complete, and the manifest and gallery are there for them.
  for (const auto& [name, bytes] : treeOf(out)) {
    // Only pictures are compared byte for byte. The gallery and manifest of a partial run describe
    // fewer sources, so they may differ from those in whole.
    if (!name.ends_with(".png")) continue;
    EXPECT_TRUE(readPng(out / name).has_value()) << name;
    EXPECT_EQ(bytes, slurp(whole / name)) << name;
  }
  EXPECT_TRUE(fs::exists(out / "index.html"));
  const auto manifest = parseJson(slurp(out / "manifest.json"));
  // Counts the pictures listed under the sources. Equality with kept means that no picture on disk
  // is left out of the manifest and that none is promised which is not there.
  size_t listed = 0;
  for (const auto& s : manifest.find("sources")->items)
    for (const auto& o : s.find("outputs")->items)
      if (o.string("path").ends_with(".png")) ++listed;
  EXPECT_EQ(listed, kept);

  // The next run completes it to the tree of an uninterrupted run, with no ~2 file.
  const auto again = run({"convert", game.string(), "-o", out.string(), "-q"});
  // Exit code 1 is the expected end here, as for the run into whole: the game folder contains
  // broken files, and they fail in each complete run.
  EXPECT_EQ(again.code, 1) << again.err;
  // Compares names and contents, so the manifest and the gallery must also come out the same as
  // from one run. Comparing inside EXPECT_TRUE keeps a mismatch from printing the bytes of both
  // trees.
  EXPECT_TRUE(treeOf(out) == treeOf(whole));
}

TEST(PlughostPipeline, ReRunsWriteNothingRedoChangedSourcesAndRespectForeignFiles) {
  TempDir dir;
  // Each pair is the width and height of one frame. A sprite of several frames gives numbered
  // pictures and an animated thumbnail, a.spr.0.png and so on, while the single frame of b.spr
  // gives b.spr.png with no number.
  writeFile(dir.path() / "in/a.spr", spriteBytes({{2, 2}, {3, 3}, {1, 1}}));
  writeFile(dir.path() / "in/b.spr", spriteBytes({{4, 1}}));
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  std::ofstream(out / "b.spr.png") << "not plughost's";  // a foreign file where a picture goes
  ASSERT_EQ(run({"convert", (dir.path() / "in").string(), "-o", out.string()}).code, 0);
  EXPECT_EQ(slurp(out / "b.spr.png"), "not plughost's");
  // The wanted name is taken by a file plughost did not write, so the picture goes to the next
  // free name, with ~2 before the extension.
  EXPECT_TRUE(readPng(out / "b.spr~2.png").has_value());

  const auto before = timesOf(out);
  // Leaves a gap larger than the usual step of file timestamps. Without it a file rewritten at
  // once could get the same time as before, and the comparison below would miss it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto second = run({"convert", (dir.path() / "in").string(), "-o", out.string()});
  EXPECT_EQ(second.code, 0);
  EXPECT_TRUE(contains(second.out, "files written: 0 (2 sources done before)")) << second.out;
  EXPECT_TRUE(timesOf(out) == before) << "a second run writes nothing";

  // A copy of the folder (new files, the same names: a backup restored, a
  // folder moved to another disk) is done as well.
  const fs::path copy = dir.path() / "copy";
  fs::copy(out, copy, fs::copy_options::recursive);
  const auto copied = run({"convert", (dir.path() / "in").string(), "-o", copy.string()});
  EXPECT_TRUE(contains(copied.out, "files written: 0 (2 sources done before)")) << copied.out;
  EXPECT_EQ(namesOf(treeOf(copy)), namesOf(treeOf(out)));

  // a.spr changes: its pictures are redone in place, the frame it no longer has goes; b.spr stays.
  writeFile(dir.path() / "in/a.spr", spriteBytes({{5, 5}, {6, 6}}));
  const auto third = run({"convert", (dir.path() / "in").string(), "-o", out.string()});
  EXPECT_EQ(third.code, 0) << third.err;
  const std::vector<std::string> names = {
      "a.spr.0.png", "a.spr.1.png", "b.spr.png", "b.spr~2.png", "index.html", "manifest.json", "thumbs/a.spr.apng.png"};
  EXPECT_EQ(namesOf(treeOf(out)), names);
  // Frame 1 was 3 pixels wide before the edit and is 6 now, so the width shows that the picture
  // was redone and not merely kept under its name.
  EXPECT_EQ(readPng(out / "a.spr.1.png")->width, 6u);
  EXPECT_EQ(timesOf(out).at("b.spr~2.png"), before.at("b.spr~2.png"));

  // --force redoes everything, still into the same names.
  const auto forced = run({"convert", (dir.path() / "in").string(), "-o", out.string(), "--force"});
  // Of the seven names, b.spr.png is foreign and index.html and manifest.json are not counted,
  // which leaves 4: two frames of a.spr, its thumbnail and b.spr~2.png. The space after the 4
  // keeps a number such as 40 from matching.
  EXPECT_TRUE(contains(forced.out, "files written: 4 ")) << forced.out;
  EXPECT_EQ(namesOf(treeOf(out)), names);
}

TEST(PlughostPipeline, TheJournalStaysBoundedOverManyReRunsAndTheFolderIsAsIfDoneOnce) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out", fresh = dir.path() / "fresh";
  writeFile(in / "b.spr", spriteBytes({{4, 1}}));
  writeFile(in / "c.spr", spriteBytes({{2, 3}, {3, 2}}));
  const auto convert = [&](const fs::path& to) { return run({"convert", in.string(), "-o", to.string()}); };
  const auto journalSize = [&] { return fs::file_size(out / ".plughost-journal"); };
  // A modder's edits: a.spr changes before every run, and gains or loses frames.
  std::vector<uintmax_t> sizes;
  for (int edit = 0; edit < 12; ++edit) {
    std::vector<std::pair<int16_t, int16_t>> frames(1 + edit % 3, {static_cast<int16_t>(edit + 1), 2});
    writeFile(in / "a.spr", spriteBytes(frames));
    if (edit == 7)  // what a crash just before a rewrite's move leaves
      std::ofstream(out / ".plughost-journal.new", std::ios::binary) << "PHJRNL\r";
    const auto r = convert(out);
    ASSERT_EQ(r.code, 0) << r.err;
    sizes.push_back(journalSize());
  }
  for (size_t i = 1; i < sizes.size(); ++i) EXPECT_LE(sizes[i], 2 * sizes[0] + sizes[0] / 2) << "after run " << i + 1;
  EXPECT_TRUE(std::adjacent_find(sizes.begin(), sizes.end(), std::greater<>()) != sizes.end()) << "never rewritten";
  // The folder, manifest and gallery included, is the one a single run gives.
  ASSERT_EQ(convert(fresh).code, 0);
  EXPECT_TRUE(treeOf(out) == treeOf(fresh)) << testing::PrintToString(namesOf(treeOf(out)));
  const auto again = convert(out);
  EXPECT_TRUE(contains(again.out, "files written: 0 (3 sources done before)")) << again.out;
  // A copy of the folder is still told from it, and its files taken as done.
  const fs::path copy = dir.path() / "copy";
  fs::copy(out, copy, fs::copy_options::recursive);
  const auto copied = convert(copy);
  EXPECT_TRUE(contains(copied.out, "files written: 0 (3 sources done before)")) << copied.out;
  EXPECT_EQ(namesOf(treeOf(copy)), namesOf(treeOf(out)));
}

#if ORVA_WITH_DIBIMAGE && ORVA_WITH_FLATARCHIVE
TEST(PlughostPipeline, TheManifestAndTheJsonLinesListEveryPictureAndFailure) {
  TempDir dir;
  const fs::path samples = dir.path() / "samples", out = dir.path() / "out";
  ASSERT_EQ(runRaw({"samples", samples.string()}).code, 0);
  const auto r = run({"--json", "convert", samples.string(), "-o", out.string(), "--animate", "--sheet", "--palette"});
  EXPECT_EQ(r.code, 1);
  std::set<std::string> pictures, named, listed, roles;
  size_t failures = 0, failuresListed = 0;
  std::istringstream lines(r.out);
  std::string line, last;
  for (; std::getline(lines, line); last = line) {
    const auto v = parseJson(line);
    const std::string type = v.string("type");
    EXPECT_TRUE(type == "file" || type == "picture" || type == "output" || type == "failure" || type == "summary")
        << line;
    if (type == "picture" && !v.string("file").empty()) pictures.insert(v.string("file"));
    if ((type == "picture" || type == "output") && !v.string("file").empty()) named.insert(v.string("file"));
    if (type == "output") roles.insert(v.string("role"));
    if (type == "failure") ++failures;
  }
  const std::set<std::string> allRoles = {"animation", "animation-thumbnail", "atlas", "gallery", "palette", "sheet",
                                          "swatch"};
  EXPECT_EQ(roles, allRoles);
  const auto summary = parseJson(last);
  EXPECT_EQ(summary.string("type"), "summary");
  EXPECT_EQ(summary.integer("images"), static_cast<int64_t>(pictures.size()));
  EXPECT_EQ(summary.integer("failures"), static_cast<int64_t>(failures));
  EXPECT_EQ(summary.integer("exit"), 1);

  const auto manifest = parseJson(slurp(out / "manifest.json"));
  EXPECT_EQ(manifest.integer("version"), 2);
  for (const auto& s : manifest.find("sources")->items) {
    EXPECT_TRUE(s.find("complete")->boolean);
    for (const auto& o : s.find("outputs")->items)
      if (!o.string("path").empty()) listed.insert(o.string("path"));
    failuresListed += s.find("failures")->items.size();
  }
  for (const auto& f : manifest.find("files")->items) listed.insert(f.string("path"));
  // Every file written is named in the manifest and in the JSON lines, each once.
  std::set<std::string> onDisk, frames;
  for (const auto& [name, bytes] : treeOf(out)) {
    if (name != "manifest.json") onDisk.insert(name);
    if (name.ends_with(".png") && !name.starts_with("thumbs/") && !name.starts_with("palettes/") &&
        !name.ends_with(".apng.png") && !name.ends_with(".sheet.png"))
      frames.insert(name);
  }
  EXPECT_EQ(listed, onDisk);
  EXPECT_EQ(named, onDisk);
  EXPECT_EQ(pictures, frames);
  EXPECT_EQ(failuresListed, failures);

  // The other commands give JSON lines too.
  const std::vector<std::vector<std::string>> commands = {
      {"--json", "plugins"},
      {"--json", "probe", (samples / "sprites/walker.spr").string(), (samples / "packs/things.bin").string()},
      {"--json", "list", (samples / "packs/things.bin").string()},
      {"--json", "extract", (samples / "packs/things.bin").string(), "-o", (dir.path() / "x").string()},
  };
  for (const auto& args : commands) {
    const auto c = run(args);
    EXPECT_EQ(c.code, 0) << args[1] << c.err;
    std::istringstream text(c.out);
    size_t n = 0;
    for (std::string l; std::getline(text, l); ++n) EXPECT_FALSE(parseJson(l).string("type").empty()) << l;
    EXPECT_GT(n, 1u) << args[1];
  }
}
#endif

// A folder given as input keeps its own name at the top of the output, so the two hero.spr files
// do not collide and neither needs a ~2 name. A file given by itself goes straight to the top.
TEST(PlughostPipeline, SeveralInputsKeepTheirNames) {
  TempDir dir;
  writeFile(dir.path() / "level001/hero.spr", spriteBytes());
  writeFile(dir.path() / "level002/hero.spr", spriteBytes());
  writeFile(dir.path() / "loose.spr", spriteBytes());
  const fs::path out = dir.path() / "out";
  const auto r = run({"convert", (dir.path() / "level001").string(), (dir.path() / "level002").string(),
                      (dir.path() / "loose.spr").string(), "-o", out.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> names = {"index.html", "level001/hero.spr.png", "level002/hero.spr.png",
                                          "loose.spr.png", "manifest.json"};
  EXPECT_EQ(namesOf(treeOf(out)), names);
}

// A gallery of several pages: each page is plughost's own file, named around
// a foreign one with the links following, and gone when no longer made.
TEST(PlughostPipeline, GalleryPagesNeverReplaceAForeignFileAndGoWhenNotMade) {
  TempDir dir;
  const Bytes one = spriteBytes();
  // Two groups of 1300 make 2600 pictures, enough to split the gallery into several pages. All
  // files share the same bytes, since only their number matters.
  for (const char* group : {"a", "b"})
    for (int i = 0; i < 1300; ++i) writeFile(dir.path() / "in" / group / (std::to_string(i) + ".spr"), one);
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  std::ofstream(out / "gallery-002.html") << "not plughost's";
  const auto r = run({"convert", (dir.path() / "in").string(), "-o", out.string(), "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(slurp(out / "gallery-002.html"), "not plughost's");
  const std::string index = slurp(out / "index.html");
  EXPECT_TRUE(contains(index, "href=\"gallery-002~2.html#g")) << "the contents link the page by its name";
  // The closing part of the name matters: gallery-002~2.html does not contain gallery-002.html, so
  // this finds only a link to the foreign file.
  EXPECT_FALSE(contains(index, "href=\"gallery-002.html"));
  EXPECT_TRUE(contains(slurp(out / "gallery-001.html"), "href=\"gallery-002~2.html\" rel=\"next\""));
  // Reads the manifest anew at each call, because it is used once after each of the two runs.
  auto galleryFiles = [&] {
    std::set<std::string> files;
    const auto manifest = parseJson(slurp(out / "manifest.json"));
    for (const auto& f : manifest.find("files")->items)
      if (f.string("role") == "gallery") files.insert(f.string("path"));
    return files;
  };
  // Every page on disk but the foreign one is in the manifest.
  std::set<std::string> pages;
  for (const auto& [name, bytes] : treeOf(out))
    if (name.ends_with(".html") && name != "gallery-002.html") pages.insert(name);
  // More than three means index.html and at least three further pages, so the renamed second page
  // has neighbours on both sides.
  EXPECT_GT(pages.size(), 3u);
  EXPECT_TRUE(pages.count("gallery-002~2.html"));
  EXPECT_EQ(galleryFiles(), pages);

  // Fewer sources: one page, and the further pages of the earlier run are removed.
  fs::remove_all(dir.path() / "in" / "b");
  // With group b gone, this leaves files 0 to 99 of group a, 100 pictures that fit on the index
  // page alone.
  for (int i = 100; i < 1300; ++i) fs::remove(dir.path() / "in" / "a" / (std::to_string(i) + ".spr"));
  ASSERT_EQ(run({"convert", (dir.path() / "in").string(), "-o", out.string(), "-q"}).code, 0);
  EXPECT_EQ(galleryFiles(), std::set<std::string>{"index.html"});
  for (const std::string& page : pages) {
    if (page != "index.html") {
      EXPECT_FALSE(fs::exists(out / page)) << page;
    }
  }
  EXPECT_EQ(slurp(out / "gallery-002.html"), "not plughost's");
}

// Each case here ends with exit code 3. The first two compare the whole error text, so a second
// line of output would fail them as well.
TEST(PlughostPipeline, FatalProblemsAreOnePlainLine) {
  TempDir dir;
  const fs::path good = dir.write("good.spr", spriteBytes());
  const auto missing = run({"convert", (dir.path() / "nothing-here").string(), "-o", (dir.path() / "o1").string()});
  EXPECT_EQ(missing.code, 3);
  EXPECT_EQ(missing.err, "plughost: no such file or folder: " + (dir.path() / "nothing-here").string() + "\n");
  EXPECT_FALSE(fs::exists(dir.path() / "o1")) << "no empty gallery";

  const fs::path locked = dir.path() / "locked";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  // The refusal can only be tested where the permissions really hold, and root passes them, so
  // access decides whether this part runs.
  if (::access(locked.c_str(), W_OK) != 0) {  // root may write anywhere
    const auto denied = run({"convert", good.string(), "-o", (locked / "out").string()});
    EXPECT_EQ(denied.code, 3);
    EXPECT_EQ(denied.err, "plughost: cannot write to " + (locked / "out").string() + ": permission denied\n");
  }
  fs::permissions(locked, fs::perms::owner_all);

  const fs::path foreign = dir.path() / "foreign";
  fs::create_directories(foreign);
  // An unreadable manifest could belong to someone else, so the run must refuse the folder instead
  // of replacing the file.
  std::ofstream(foreign / "manifest.json") << "{ not ours";
  const auto notOurs = run({"convert", good.string(), "-o", foreign.string()});
  EXPECT_EQ(notOurs.code, 3);
  EXPECT_TRUE(contains(notOurs.err, "is not a manifest plughost can read")) << notOurs.err;

  // The budget: the run stops at the first file past it, and says so once.
  const auto budget = run({"convert", good.string(), "-o", (dir.path() / "o2").string(), "--max-output", "10"});
  EXPECT_EQ(budget.code, 3);
  EXPECT_TRUE(contains(budget.err, "plughost: stopped: the output would pass 10 bytes")) << budget.err;
  EXPECT_EQ(pngCount(dir.path() / "o2"), 0u);
}

#if ORVA_WITH_TILESHEET && ORVA_WITH_FLATARCHIVE && ORVA_WITH_SPLITARCHIVE
// A suffix alone does not make a file an image. Of the five files, three lack the marks of a known
// format and are only counted, while the two that plughost recognises but cannot open are
// failures, which gives exit code 1.
TEST(PlughostPipeline, FilesThatOnlyShareASuffixAreNotImages) {
  TempDir dir;
  const Bytes zip = {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0, 1, 2, 3, 4, 5, 6};
  dir.write("in/music.zip", zip);                           // an ordinary zip archive
  dir.write("in/firmware.bin", Bytes(64, 0x5A));            // no PACK magic
  dir.write("in/save.dat", Bytes(64, 1));                   // no TEX index
  dir.write("in/broken.dtx.zip", Bytes{8, 0, 0, 0, 1, 2});  // a sheet we serve, broken
  Bytes pack = {'P', 'A', 'C', 'K', 0x70, 0x11, 1, 0};      // the PACK magic, an entry count past the limit
  dir.write("in/cut.bin", pack);
  const auto r = run({"convert", (dir.path() / "in").string(), "-o", (dir.path() / "out").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(contains(r.out, "not images: 3)")) << r.out;
  EXPECT_TRUE(contains(r.err, "broken.dtx.zip: tilesheet Open BadFormat")) << r.err;
  EXPECT_TRUE(contains(r.err, "cut.bin: flatarchive Open BadFormat")) << r.err;
  // The three files that are not images must not appear among the errors at all, or an ordinary
  // game folder would bury the real failures.
  for (const char* name : {"music.zip", "firmware.bin", "save.dat"}) EXPECT_FALSE(contains(r.err, name)) << r.err;
}
#endif

TEST(PlughostPipeline, FailuresSayWhyInWords) {
  TempDir dir;
  dir.write("in/back\\slash.spr", spriteBytes());  // the plugins read a backslash as a folder separator
  const std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e');
  dir.write("in/" + deep + "/far.spr", spriteBytes());
  const auto r = run({"convert", (dir.path() / "in").string(), "-o", (dir.path() / "out").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(contains(r.err, "back\\slash.spr: palimage Open ")) << r.err;
  EXPECT_TRUE(contains(r.err, "the name holds a '\\', which the plugins read as a folder separator")) << r.err;
  EXPECT_TRUE(contains(r.err, "far.spr: PathTooLong: its path has ")) << r.err;
  EXPECT_TRUE(contains(r.err, "more than the 259 a plugin can take")) << r.err;
  // probe gives the same answers in its words: the far file is not offered to the plugins either.
  const auto p =
      run({"probe", (dir.path() / "in" / deep / "far.spr").string(), (dir.path() / "in/back\\slash.spr").string()});
  EXPECT_EQ(p.code, 1);
  EXPECT_TRUE(contains(p.out, "far.spr: its path has ")) << p.out;
  EXPECT_TRUE(contains(p.out, "more than the 259 a plugin can take\n")) << p.out;
  EXPECT_TRUE(contains(p.out, "slash.spr: no plugin takes it (")) << p.out;
  EXPECT_TRUE(contains(p.out, "; the name holds a '\\', which the plugins read as a folder separator\n")) << p.out;
}

// The refusal must come before anything is written, so the folder still holds just mine.txt. With
// --force the samples are put beside that file, and its text must survive.
TEST(PlughostPipeline, SamplesRefuseAFolderThatIsNotEmpty) {
  TempDir dir;
  std::ofstream(dir.path() / "mine.txt") << "keep";
  const auto refused = runRaw({"samples", dir.path().string()});
  EXPECT_EQ(refused.code, 2);
  EXPECT_TRUE(contains(refused.err, "is not an empty folder")) << refused.err;
  EXPECT_EQ(namesOf(treeOf(dir.path())), std::vector<std::string>{"mine.txt"});
  EXPECT_EQ(runRaw({"samples", dir.path().string(), "--force"}).code, 0);
  EXPECT_EQ(slurp(dir.path() / "mine.txt"), "keep");
}

TEST(PlughostPipeline, MatchPatterns) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"hero/*", "hero\\walk.dtx", true},  // '/' matches a member's '\'
      {"hero/*", "items\\hero.dtx", false},
      {"walk.dtx", "hero\\walk.dtx", true},  // no '/': the own name
      {"*/walk.dtx", "hero\\walk.dtx", true},
      {"h?ro/W*.DTX", "hero/walk.dtx", true},  // case ignored
      {"*.[bs][mp][pr]", "a/b.spr", true},
      {"[!a]*", "a.spr", false},
      {"x[", "x[", true},  // an open bracket is a plain character
      {"*a*a*a*a*b", std::string(2000, 'a'), false},
  };
  for (const auto& [pattern, path, expected] : cases)
    EXPECT_EQ(plughost::pathMatches(pattern, path), expected) << pattern << " " << path;
#if ORVA_WITH_SPLITARCHIVE && ORVA_WITH_TILESHEET
  TempDir dir;
  const fs::path samples = dir.path() / "samples";
  ASSERT_EQ(runRaw({"samples", samples.string()}).code, 0);
  for (const auto& [pattern, file] : std::vector<std::pair<std::string, std::string>>{
           {"hero/*", "data/TEX.DAT/hero/walk.dtx.0.png"}, {"gems.dtx", "data/TEX.DAT/items/gems.dtx.0.png"}}) {
    const fs::path out = dir.path() / ("out-" + std::to_string(pattern.size()));
    run({"convert", samples.string(), "-o", out.string(), "--match", pattern});
    EXPECT_TRUE(fs::exists(out / file)) << pattern;
    EXPECT_FALSE(fs::exists(out / "sprites")) << pattern;
  }
#endif
}

#if ORVA_WITH_FLATARCHIVE && ORVA_WITH_DIBIMAGE
TEST(PlughostPipeline, AMemberLargerThanItsArchiveIsNotWritten) {
  // 152 bytes: two members that each claim 1 GiB at offset 0.
  plughost::writers::PackArchive pack;
  pack.members.push_back({"a.bmp", {}, 0u, 1u << 30});
  pack.members.push_back({"b.bmp", {}, 0u, 1u << 30});
  const Bytes bytes = plughost::writers::writePack(pack);
  ASSERT_EQ(bytes.size(), 152u);
  TempDir dir;
  const fs::path archive = dir.write("in/amplify.bin", bytes);
  const auto x = run({"extract", archive.string(), "-o", (dir.path() / "x").string()});
  EXPECT_EQ(x.code, 1);
  EXPECT_TRUE(contains(x.err, "member a.bmp: flatarchive GetFileList RunsPastEnd: runs past the end of its archive"))
      << x.err;
  EXPECT_EQ(namesOf(treeOf(dir.path() / "x")), std::vector<std::string>{"manifest.json"});
  const auto c = run({"convert", (dir.path() / "in").string(), "-o", (dir.path() / "c").string()});
  EXPECT_EQ(c.code, 1);
  EXPECT_TRUE(contains(c.err, "RunsPastEnd")) << c.err;
  EXPECT_EQ(pngCount(dir.path() / "c"), 0u);
}

TEST(PlughostPipeline, ManyMembersOfOneNameExtractAsFastAsUniqueOnes) {
  TempDir dir;
  const fs::path same = dir.path() / "same.bin", unique = dir.path() / "unique.bin";
  writeFile(same, gamefolder::sameNamedPack(20000, "same.bmp"));
  plughost::writers::PackArchive pack;
  for (int i = 0; i < 20000; ++i) pack.members.push_back({"m" + std::to_string(i) + ".bmp", Bytes(70, 1), {}, {}});
  writeFile(unique, plughost::writers::writePack(pack));
  // Processor time, not the time on the clock: on a loaded machine of two
  // cores the other tests' work lands in one run or the other.
  auto seconds = [&](const fs::path& archive, const char* folder) {
    const auto r = run({"extract", archive.string(), "-o", (dir.path() / folder).string(), "-q"});
    EXPECT_EQ(r.code, 0) << r.err;
    return r.cpuSeconds;
  };
  const double uniqueTime = seconds(unique, "u"), sameTime = seconds(same, "s");
  EXPECT_LT(sameTime, 3 * uniqueTime + 1) << "same names " << sameTime << " s, unique " << uniqueTime << " s";
  EXPECT_TRUE(fs::exists(dir.path() / "s/same~20000.bmp"));
}
#endif

TEST(PlughostPipeline, FifosNeitherHangNorCrash) {
  TempDir dir;
  writeFile(dir.path() / "in/ok.spr", spriteBytes());
  ASSERT_EQ(mkfifo((dir.path() / "in/pipe.spr").c_str(), 0644), 0);
  const auto walked = run({"convert", (dir.path() / "in").string(), "-o", (dir.path() / "o1").string(), "-v"});
  EXPECT_EQ(walked.code, 0) << walked.err;
  EXPECT_TRUE(contains(walked.err, "skipped " + (dir.path() / "in/pipe.spr").string() + ": a FIFO")) << walked.err;
  const auto given = run({"convert", (dir.path() / "in/pipe.spr").string(), (dir.path() / "in/ok.spr").string(), "-o",
                          (dir.path() / "o2").string()});
  EXPECT_EQ(given.code, 1);
  EXPECT_TRUE(contains(given.err, "pipe.spr: NotAFile: it is a FIFO")) << given.err;
  EXPECT_EQ(run({"probe", (dir.path() / "in/pipe.spr").string()}).code, 1);
  EXPECT_EQ(run({"extract", (dir.path() / "in/pipe.spr").string(), "-o", (dir.path() / "o3").string()}).code, 3);
}

#if ORVA_WITH_SPLITARCHIVE && ORVA_WITH_TILESHEET
TEST(PlughostPipeline, AFifoAsATexDataFileNeitherHangsNorCrashes) {
  // The members in TEX0.DAT convert; opening the FIFO TEX1.DAT must fail at once, not block.
  plughost::writers::SpanSheet sheet;
  sheet.frames.push_back({2, 1, {{0, 0, 2}}, plughost::writers::wordBytes({0xF800, 0x07E0}), {}, {}});
  const Bytes packed = plughost::writers::packSheet(plughost::writers::writeSpanSheet(sheet));
  plughost::writers::TexIndex index;
  for (int32_t i = 0; i < 10; ++i) {  // an index holds 10 entries at least
    plughost::writers::TexMember m;
    m.fileNumber = i % 2;
    m.name = plughost::writers::texName("in" + std::to_string(m.fileNumber) + "_" + std::to_string(i) + ".dtx");
    m.leadWord = static_cast<int32_t>(packed[0] | (packed[1] << 8) | (packed[2] << 16) | (packed[3] << 24));
    m.data.assign(packed.begin() + 4, packed.end());
    index.members.push_back(std::move(m));
  }
  const plughost::writers::TexFiles tex = plughost::writers::writeTex(index);
  TempDir dir;
  writeFile(dir.path() / "game/TEX.DAT", tex.index);
  writeFile(dir.path() / "game/TEX0.DAT", tex.dataFiles.at(0));
  ASSERT_EQ(mkfifo((dir.path() / "game/TEX1.DAT").c_str(), 0644), 0);
  Background convert({"convert", (dir.path() / "game").string(), "-o", (dir.path() / "out").string()});
  const int code = convert.wait(std::chrono::seconds(30));
  ASSERT_NE(code, -1) << "hangs on the FIFO";
  EXPECT_EQ(code, 1) << convert.err();
  EXPECT_TRUE(fs::exists(dir.path() / "out/TEX.DAT/in0_0.dtx.png"));
  EXPECT_TRUE(contains(convert.err(), "member in1_1.dtx: splitarchive GetFile")) << convert.err();
}
#endif

}  // namespace

// What an uninterrupted run leaves, and what any sequence of runs into the
// same folder must end with: the same files, no ~N file and no temp area.
void expectSameAsWhole(const fs::path& out, const fs::path& whole) {
  const auto got = treeOf(out), want = treeOf(whole);
  EXPECT_EQ(namesOf(got), namesOf(want));
  // Names are compared first, so a file missing from whole is already reported and is passed over
  // here. This loop adds one message for each shared file whose bytes differ.
  for (const auto& [name, bytes] : got) {
    const auto other = want.find(name);
    EXPECT_TRUE(other == want.end() || other->second == bytes) << name << " differs";
  }
  EXPECT_FALSE(hasTempArea(out));
}

// Kills cannot be caught, so unlike the interrupted run nothing gets tidied up or written at the
// end. What the next run finds on disk has to be enough to finish from.
TEST(PlughostPipeline, RunsKilledAtAnyMomentAreFinishedByTheNextAsOneUninterruptedRun) {
  TempDir dir;
  const fs::path game = gameFolder(dir, 300);
  const fs::path pack = dir.path() / "big.bin";
  writeFile(pack, gamefolder::sameNamedPack(6000, "same.bmp"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool moveManifestAway;  // as the refusal of a broken manifest advises
  };
  const std::vector<Case> cases = {
      {"convert", {"convert", game.string(), "-j", "8", "--animate", "--sheet", "--palette"}, false},
      {"convert, manifest moved away",
       {"convert", game.string(), "-j", "8", "--animate", "--sheet", "--palette"},
       true},
      {"extract", {"extract", pack.string()}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path whole = dir.path() / (std::string(c.name) + "-whole"),
                   out = dir.path() / (std::string(c.name) + "-out");
    auto args = c.args;
    args.insert(args.end(), {"-o", whole.string(), "-q"});
    // Both 0 and 1 count as a run to the end: the convert cases meet the broken files of the game
    // folder, while the extract case need not fail at all.
    ASSERT_LE(run(args).code, 1);
    // The arguments end with -o, the folder and -q, so the folder is the second from last. Adding
    // arguments after these would make this line replace the wrong one.
    args[args.size() - 2] = out.string();
    // The output folder is not cleared between kills, so each run starts from what the one before
    // left behind. The different delays spread the kills over early and late stages of the work.
    for (const int ms : {20, 150, 400, 800, 1500}) {
      Background killed(args);
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      killed.signal(SIGKILL);
      // The killed process must be gone before the next one starts, or the next could find the
      // folder still in use.
      killed.wait(std::chrono::seconds(30));
    }
    // With the manifest away, the last run must know its files from the other records in the
    // folder, or it would take them for foreign ones and write ~2 copies. A kill may come before
    // any manifest exists, hence the check.
    if (c.moveManifestAway && fs::exists(out / "manifest.json"))
      fs::rename(out / "manifest.json", dir.path() / "moved");
    const auto last = run(args);
    ASSERT_LE(last.code, 1) << last.err;
    expectSameAsWhole(out, whole);
  }
}

namespace {

// The identities of the placed files that still have their temp name (the
// files whose records may not be on the disk yet). The run may still be
// going: what vanishes meanwhile is passed over.
std::vector<plughost::keep::FileIdentity> twinsLeftIn(const fs::path& out) {
  std::vector<plughost::keep::FileIdentity> twins;
  std::error_code ec;
  for (fs::directory_iterator area(out, ec), end; !ec && area != end; area.increment(ec)) {
    if (!area->path().filename().string().starts_with(".plughost-tmp-")) continue;
    std::error_code inner;
    for (fs::recursive_directory_iterator file(area->path(), inner), last; !inner && file != last;
         file.increment(inner)) {
      struct stat st {};
      if (::lstat(file->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1)
        twins.push_back({static_cast<uint64_t>(st.st_dev), 0, static_cast<uint64_t>(st.st_ino)});
    }
  }
  return twins;
}

// What a power cut can do to the journal of a run killed meanwhile: lose
// records that were not yet on the disk. A twin is removed only once the
// disk holds its file's record, so every record up to the last one whose
// file stands at its name without a twin was on the disk; the journal is
// cut after it, before the first later record of a file that still has its
// twin. False when no record of a twin follows it.
bool cutWherePowerCutCan(const fs::path& out, const std::vector<plughost::keep::FileIdentity>& twins) {
  using namespace plughost::keep;
  const fs::path journal = out / kJournalName;
  std::FILE* file = std::fopen(journal.c_str(), "rb");
  if (file == nullptr) return false;
  Replay replay;
  const bool read = !replayJournal(file, replay);
  std::fclose(file);
  if (!read) return false;
  const auto standsAtItsName = [&](const JournalRecord& r) {
    struct stat st {};
    return ::lstat((out / r.path).c_str(), &st) == 0 && static_cast<uint64_t>(st.st_ino) == r.file.identity.low &&
           static_cast<uint64_t>(st.st_dev) == r.file.identity.volume;
  };
  std::optional<uint64_t> cut;
  uint64_t offset = kJournalHead.size();
  for (const JournalRecord& r : replay.records) {
    if (r.kind == RecordKind::Placed && standsAtItsName(r)) {
      const bool twin = std::find(twins.begin(), twins.end(), r.file.identity) != twins.end();
      if (!twin) cut.reset();  // on the disk, and so is all before it
      if (twin && !cut) cut = offset;
    }
    offset += encodeRecord(r).size();
  }
  if (cut) fs::resize_file(journal, *cut);
  return cut.has_value();
}

}  // namespace

// A run killed, and the records of its last files lost as a power cut loses
// what was not yet on the disk, though the files kept their names: the next
// run knows them as its own by their second names in the temp area. The run
// is killed once its temp area is seen to hold twins, whatever the speed of
// the machine.
TEST(PlughostPipeline, FilesWhoseRecordsAPowerCutTookAreTakenBackNotCopied) {
  TempDir dir;
  const fs::path game = gameFolder(dir, 300);
  const fs::path whole = dir.path() / "whole", out = dir.path() / "out";
  ASSERT_LE(run({"convert", game.string(), "-o", whole.string(), "-q"}).code, 1);
  bool cut = false;
  for (int attempt = 0; attempt < 5 && !cut; ++attempt) {
    fs::remove_all(out);
    Background killed({"convert", game.string(), "-o", out.string(), "-j", "4", "-q"});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (twinsLeftIn(out).empty() && !killed.ended() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    killed.signal(SIGKILL);
    killed.wait(std::chrono::seconds(30));
    cut = cutWherePowerCutCan(out, twinsLeftIn(out));
  }
  ASSERT_TRUE(cut) << "no kill found files whose records may not have been on the disk";
  const auto last = run({"convert", game.string(), "-o", out.string(), "-q"});
  ASSERT_LE(last.code, 1) << last.err;
  expectSameAsWhole(out, whole);
}

// One byte of the journal damaged in the middle, as a bad sector or a
// flipped bit leaves it: the records after it still count, the records it
// covered are made good from the manifest, and the next run writes nothing
// again beside the files it finds.
TEST(PlughostPipeline, AJournalDamagedInTheMiddleCostsNoCopies) {
  TempDir dir;
  const fs::path game = gameFolder(dir, 300);
  const fs::path whole = dir.path() / "whole", out = dir.path() / "out";
  ASSERT_EQ(run({"convert", game.string(), "-o", whole.string(), "-q"}).code, 1);
  ASSERT_EQ(run({"convert", game.string(), "-o", out.string(), "-q"}).code, 1);
  const fs::path journal = out / plughost::keep::kJournalName;
  std::string bytes = slurp(journal);
  ASSERT_GT(bytes.size(), 1000u);
  for (const double place : {0.3, 0.5, 0.7}) {
    SCOPED_TRACE(place);
    bytes[static_cast<size_t>(bytes.size() * place)] ^= 0x10;
    std::ofstream(journal, std::ios::binary | std::ios::trunc) << bytes;
    const auto again = run({"convert", game.string(), "-o", out.string(), "-q"});
    EXPECT_EQ(again.code, 1) << again.err;
    expectSameAsWhole(out, whole);
    bytes = slurp(journal);
  }
}

// A second name of a file of the user's, planted in a temp area, looks like
// a twin; none of these is taken for one, and the user's file stays.
TEST(PlughostPipeline, ALinkPlantedInATempAreaRemovesNoFileOfTheUsers) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  writeFile(in / "sprites/a.spr", spriteBytes({{2, 2}, {3, 3}}));
  writeFile(in / "b.spr", spriteBytes({{2, 2}}));
  // The temp area the last run recorded (and removed when it ended).
  const auto lastArea = [&] {
    plughost::keep::Replay replay;
    std::FILE* file = std::fopen((out / plughost::keep::kJournalName).c_str(), "rb");
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return std::string();
    EXPECT_FALSE(plughost::keep::replayJournal(file, replay));
    std::fclose(file);
    std::string area;
    for (const auto& r : replay.records)
      if (r.kind == plughost::keep::RecordKind::Run) area = r.path;
    return area;
  };
  struct Case {
    const char* name;
    std::string file;      // the user's, in the output folder
    bool lastRunsArea;     // planted in the last run's own temp area, not one no record names
    bool olderThanTheRun;  // written before the last run began
  };
  const std::vector<Case> cases = {
      {"an area no run recorded", "mine.png", false, false},
      {"the last run's area, a name it never gives", "notes.txt", true, false},
      {"the last run's area, a file from before it", "sprites/mine.png", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out);
    writeFile(out / c.file, Bytes{'u', 's', 'e', 'r'});
    if (c.olderThanTheRun) fs::last_write_time(out / c.file, fs::last_write_time(out / c.file) - std::chrono::hours(1));
    ASSERT_EQ(run({"convert", in.string(), "-o", out.string(), "-q"}).code, 0);
    const std::string area = c.lastRunsArea ? lastArea() : ".plughost-tmp-999999999";
    ASSERT_FALSE(area.empty());
    fs::create_directories(out / area / "w0");
    fs::create_hard_link(out / c.file, out / area / "w0/1.part");
    const auto again = run({"convert", in.string(), "-o", out.string(), "-q"});
    EXPECT_EQ(again.code, 0) << again.err;
    ASSERT_TRUE(fs::exists(out / c.file));
    EXPECT_EQ(slurp(out / c.file), "user");
  }
}

TEST(PlughostPipeline, ASecondRunIntoTheSameFolderIsRefusedAndTheFirstFinishes) {
  TempDir dir;
  const fs::path game = gameFolder(dir, 400);
  const fs::path whole = dir.path() / "whole", out = dir.path() / "out";
  ASSERT_EQ(run({"convert", game.string(), "-o", whole.string(), "-q"}).code, 1);
  // One worker keeps the first run busy long enough for the second to meet it. Waiting for 5
  // pictures below shows that the first has really begun to write.
  Background first({"convert", game.string(), "-o", out.string(), "-j", "1", "-q"});
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (pngCount(out) < 5 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // With other settings, as a second run that would mix its files with the first's.
  const auto second = run({"convert", game.string(), "-o", out.string(), "--opaque", "-q"});
  EXPECT_EQ(second.code, 3);
  EXPECT_TRUE(contains(second.err, "is in use by another plughost run (process ")) << second.err;
  EXPECT_EQ(first.wait(std::chrono::seconds(120)), 1) << first.err();
  // The refused run used --opaque, so any picture it had written could show up here as a
  // difference from whole.
  expectSameAsWhole(out, whole);
}

namespace {

// The manifest of out with these paths put in its files and in a source's
// outputs (each of 1 byte), with the journal gone, as in a folder received
// from someone else.
void hostileManifest(const fs::path& out, const std::vector<std::string>& paths) {
  fs::remove(out / ".plughost-journal");
  std::string text = slurp(out / "manifest.json");
  std::string entries;
  for (const std::string& p : paths) entries += R"({"role":"frame","path":")" + p + R"(","bytes":1},)";
  text.replace(text.find("\"outputs\":[") + 11, 0, entries);
  text.replace(text.find("\"files\":[") + 9, 0, entries);
  std::ofstream(out / "manifest.json", std::ios::binary) << text;
}

// Every source of in changed, so that its old outputs are removed.
void touchSources(const fs::path& in) {
  for (const char* name : {"sprites/a.spr", "b.spr"})
    fs::last_write_time(in / name, fs::last_write_time(in / name) + std::chrono::seconds(5));
}

}  // namespace

TEST(PlughostPipeline, LinksAndHostileManifestsInTheOutputFolderRemoveNothingOutsideIt) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out", outside = dir.path() / "outside";
  writeFile(in / "sprites/a.spr", spriteBytes({{2, 2}, {3, 3}}));
  writeFile(in / "b.spr", spriteBytes({{2, 2}}));
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const std::vector<Case> cases = {
      {"a sub-folder replaced by a link",
       [&] {
         fs::rename(out / "sprites", outside / "sprites");
         fs::create_directory_symlink(outside / "sprites", out / "sprites");
       }},
      {"an output replaced by a link",
       [&] {
         fs::remove(out / "b.spr.png");
         fs::create_symlink(outside / "victim.txt", out / "b.spr.png");
       }},
      {"the temp area a link", [&] { fs::create_directory_symlink(outside, out / ".plughost-tmp-999999999"); }},
      {"the journal and the lock links",
       [&] {
         for (const char* name : {".plughost-journal", ".plughost-lock"}) {
           fs::remove(out / name);
           fs::create_symlink(outside / "victim.txt", out / name);
         }
       }},
      {"a manifest naming paths outside",
       [&] {
         hostileManifest(out, {"../outside/victim.txt", (outside / "victim.txt").generic_string(),
                               "sprites/../../outside/victim.txt", "link/victim.txt"});
         fs::create_directory_symlink(outside, out / "link");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out);
    fs::remove_all(outside);
    writeFile(outside / "victim.txt", Bytes{'v'});
    ASSERT_EQ(run({"convert", in.string(), "-o", out.string(), "-q"}).code, 0);
    c.plant();
    const auto before = treeOf(outside);
    touchSources(in);
    const auto again = run({"convert", in.string(), "-o", out.string(), "-q"});
    EXPECT_LE(again.code, 3) << again.err;
    EXPECT_TRUE(treeOf(outside) == before) << again.err;
  }
}

// The output tree's open folders count against the process's descriptor
// limit: under a low one the run keeps fewer of them, and writes the tree
// an unlimited run writes.
TEST(PlughostPipeline, ALowLimitOfOpenFilesFailsNoFile) {
  TempDir dir;
  const fs::path game = gameFolder(dir, 300);
  const fs::path whole = dir.path() / "whole";
  const auto unlimited = run({"convert", game.string(), "-o", whole.string(), "-q"});
  ASSERT_EQ(unlimited.code, 1) << unlimited.err;
  for (const unsigned limit : {256u, 64u}) {
    SCOPED_TRACE(limit);
    const fs::path out = dir.path() / ("out-" + std::to_string(limit));
    const auto limited = run({"convert", game.string(), "-o", out.string(), "-q"}, pluginDir(), limit);
    EXPECT_EQ(limited.code, 1) << limited.err;
    EXPECT_FALSE(contains(limited.err, "too many open files")) << limited.err;
    expectSameAsWhole(out, whole);
  }
}

// A manifest without its journal says which files were written, not who
// wrote them: the user's files at the paths it names, even of the size it
// gives (but not of the hash), are neither removed as stale nor written over
// when their sources are done again. The one saved over a frame of a source
// whose bytes are the same (only its time changed) is kept as that frame's
// file, the user's edit.
TEST(PlughostPipeline, FilesAManifestWithoutAJournalNamesAreNeverRemovedOrReplaced) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  writeFile(in / "sprites/a.spr", spriteBytes({{2, 2}, {3, 3}}));
  writeFile(in / "b.spr", spriteBytes({{2, 2}}));
  ASSERT_EQ(run({"convert", in.string(), "-o", out.string(), "-q"}).code, 0);
  const std::string picture = slurp(out / "b.spr.png");
  hostileManifest(out, {"mine.png", "sprites/mine.png"});
  writeFile(out / "mine.png", Bytes{'u'});
  writeFile(out / "sprites/mine.png", Bytes{'s'});
  // The user's own file, of the picture's size, saved over the picture.
  writeFile(out / "b.spr.png", Bytes(picture.size(), 'b'));
  const auto mine = treeOf(out);
  touchSources(in);
  const auto again = run({"convert", in.string(), "-o", out.string(), "-q"});
  EXPECT_EQ(again.code, 0) << again.err;
  const auto after = treeOf(out);
  for (const char* name : {"mine.png", "sprites/mine.png", "b.spr.png"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(after.count(name));
    EXPECT_EQ(after.at(name), mine.at(name));
  }
  EXPECT_FALSE(after.count("b.spr~2.png"));
  EXPECT_TRUE(contains(after.at("manifest.json"), "\"path\":\"b.spr.png\"")) << after.at("manifest.json");
  EXPECT_TRUE(contains(after.at("manifest.json"), "\"edited\":true")) << after.at("manifest.json");
}

// What a power cut leaves of files whose data had not all reached the disk:
// the same file at its name, shorter, with the time it had. Such a file is
// written again in place. One that someone cut or edited later (a later
// time) is theirs, and stays the frame's file: no copy is written beside it.
TEST(PlughostPipeline, FilesACrashCutShortAreWrittenAgainInPlaceAndEditedOnesKept) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out", whole = dir.path() / "whole";
  writeFile(in / "sprites/a.spr", spriteBytes({{4, 4}, {5, 5}, {6, 6}}));
  writeFile(in / "b.spr", spriteBytes({{7, 7}}));  // each picture's bytes its own
  ASSERT_EQ(run({"convert", in.string(), "-o", whole.string(), "-q"}).code, 0);
  ASSERT_EQ(run({"convert", in.string(), "-o", out.string(), "-q"}).code, 0);
  struct Cut {
    const char* name;
    double keep;     // the part of its bytes left
    int laterBy;     // seconds after the time it was written; 0: that time
    bool crashLeft;  // what a crash leaves, not an edit
  };
  const std::vector<Cut> cuts = {
      {"sprites/a.spr.0.png", 0, 0, true},
      {"sprites/a.spr.1.png", 0.5, 0, true},
      {"sprites/a.spr.2.png", 0, 10, false},
      {"b.spr.png", 0.5, 10, false},
  };
  for (const Cut& c : cuts) {
    const fs::path file = out / c.name;
    const auto written = fs::last_write_time(file);
    fs::resize_file(file, static_cast<uintmax_t>(fs::file_size(file) * c.keep));
    fs::last_write_time(file, written + std::chrono::seconds(c.laterBy));
  }
  const auto before = treeOf(out);
  const auto again = run({"convert", in.string(), "-o", out.string()});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_TRUE(contains(again.out, "kept 2 edited pictures")) << again.out;
  const auto after = treeOf(out), want = treeOf(whole);
  for (const auto& [name, bytes] : after) EXPECT_TRUE(before.count(name)) << name << " was added";
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(after.count(c.name));
    EXPECT_EQ(after.at(c.name), c.crashLeft ? want.at(c.name) : before.at(c.name));
  }
}

TEST(PlughostPipeline, ARunStoppedByAFullDiskIsFinishedOnceThereIsSpace) {
  TempDir dir;
  const fs::path game = gameFolder(dir, 200);
  const fs::path whole = dir.path() / "whole", disk = dir.path() / "disk";
  ASSERT_EQ(run({"convert", game.string(), "-o", whole.string(), "-q"}).code, 1);
  fs::create_directory(disk);
  // Mounting needs root, so other users skip at once without trying the command. The reference
  // tree lies outside the small disk and takes none of its 400 KiB.
  if (getuid() != 0 ||
      std::system(("mount -t tmpfs -o size=400k tmpfs " + disk.string() + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  const fs::path out = disk / "out";
  const auto full = run({"convert", game.string(), "-o", out.string(), "-j", "4", "-q"});
  EXPECT_EQ(full.code, 3) << full.err;
  EXPECT_TRUE(contains(full.err, "no space left")) << full.err;
  // Remounting with a larger size keeps the files, so the next run continues from exactly what the
  // full disk left.
  EXPECT_EQ(std::system(("mount -o remount,size=64m " + disk.string()).c_str()), 0);
  const auto freed = run({"convert", game.string(), "-o", out.string(), "-q"});
  EXPECT_EQ(freed.code, 1) << freed.err;
  expectSameAsWhole(out, whole);
  // Unmounted at the end, since a folder that is still a mount point cannot be removed.
  std::system(("umount " + disk.string()).c_str());
}

TEST(PlughostPipeline, TheOutputFolderIsToldFromTheInputByIdentityNotBySpelling) {
  TempDir dir;
  const fs::path in = dir.path() / "in";
  writeFile(in / "a.spr", spriteBytes({{2, 2}}));
  writeFile(in / "sub/b.spr", spriteBytes({{3, 3}}));
  fs::create_directory_symlink(in, dir.path() / "alias");
  // An output folder inside the input, however it is spelt: never read back.
  for (const std::string& out : {in.string() + "/out/", (dir.path() / "alias/out").string(), in.string() + "/./out"}) {
    SCOPED_TRACE(out);
    fs::remove_all(in / "out");
    for (int runs = 0; runs < 2; ++runs) ASSERT_EQ(run({"convert", in.string(), "-o", out, "-q"}).code, 0);
    const auto manifest = parseJson(slurp(in / "out/manifest.json"));
    EXPECT_EQ(manifest.find("sources")->items.size(), 2u);
  }
  // One that is the input, or holds it, or holds a file given as an input:
  // refused before anything is written.
  struct Refused {
    std::string output, input;
  };
  fs::create_symlink(in / "sub/b.spr", dir.path() / "b-link.spr");
  for (const Refused& r : std::vector<Refused>{{in.string(), in.string()},
                                               {(dir.path() / "alias").string() + "/", in.string()},
                                               {dir.path().string(), in.string()},
                                               {(in / "sub").string(), (in / "sub/b.spr").string()},
                                               {(dir.path() / "alias/sub/.").string(), (in / "sub/b.spr").string()},
                                               {in.string(), (in / "sub/b.spr").string()},
                                               {(in / "sub").string(), (dir.path() / "b-link.spr").string()}}) {
    SCOPED_TRACE(r.output);
    const auto refused = run({"convert", r.input, "-o", r.output, "-q"});
    EXPECT_EQ(refused.code, 2) << refused.err;
    EXPECT_FALSE(fs::exists(fs::path(r.output) / ".plughost-lock"));
  }
}
