// plughost watch end to end: a running watcher driven with each way editors
// save a file, every result waited for as a line of its --json output (with
// long limits, never a fixed sleep), and MOD_DIR's file compared with what
// a one-shot import of the same PNG_DIR writes.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <utime.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "json_value.h"
#include "plughost_run.h"
#include "png_decode.h"
#include "png_encode.h"
#include "samples.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace plughost_test;
using namespace std::chrono_literals;

// Long enough that a loaded two-processor machine never sees a pause inside
// one save as the end of it.
constexpr const char* kSettleMs = "1000";
constexpr auto kLimit = 90s;

struct Folders {
  TempDir dir;
  fs::path game = dir.path() / "game", png = dir.path() / "png", mod = dir.path() / "mod";
};

struct Line {
  std::string type, source;
};

std::vector<Line> linesOf(const std::string& out) {
  std::vector<Line> lines;
  size_t at = 0;
  for (size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
    plughost::json::Value v;
    if (plughost::json::parse(out.substr(at, end - at), v)) lines.push_back({v.string("type"), v.string("source")});
  }
  return lines;
}

// A frame PNG with one pixel given this colour, encoded as convert would.
Bytes withPixel(const fs::path& png, size_t pixel, const uint8_t colour[4]) {
  const Bytes bytes = readFileBytes(png);
  plughost::pictures::PngImage image;
  EXPECT_EQ(plughost::pictures::decodePng(bytes.data(), bytes.size(), image), plughost::pictures::PngError::Ok);
  Bytes rgba = image.rgba();
  std::copy_n(colour, 4, &rgba[4 * pixel]);
  const plughost::PixelView view{image.width, image.height, ColourType::Rgba, rgba.data(), nullptr};
  Bytes out;
  std::string error;
  EXPECT_TRUE(plughost::pictures::encodePng(view, {}, out, error)) << error;
  return out;
}

// The colour of the n-th visible pixel of a PNG, and where it lies.
struct Pixel {
  size_t at = 0;
  uint8_t rgba[4] = {};
};
std::vector<Pixel> visiblePixels(const fs::path& png) {
  const Bytes bytes = readFileBytes(png);
  plughost::pictures::PngImage image;
  EXPECT_EQ(plughost::pictures::decodePng(bytes.data(), bytes.size(), image), plughost::pictures::PngError::Ok);
  const Bytes rgba = image.rgba();
  std::vector<Pixel> out;
  for (size_t i = 0; 4 * i + 3 < rgba.size(); ++i)
    if (rgba[4 * i + 3] == 255) {
      Pixel p{i, {}};
      std::copy_n(&rgba[4 * i], 4, p.rgba);
      out.push_back(p);
    }
  return out;
}

// An edit every format can hold: a visible pixel given the colour of
// another visible pixel of a different colour, the n-th such pair.
Bytes paletteEdit(const fs::path& png, size_t n) {
  const std::vector<Pixel> pixels = visiblePixels(png);
  for (const Pixel& a : pixels)
    for (const Pixel& b : pixels)
      if (!std::equal(a.rgba, a.rgba + 4, b.rgba) && n-- == 0) return withPixel(png, a.at, b.rgba);
  ADD_FAILURE() << "no edit left in " << png;
  return {};
}

void writeAll(const fs::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class Watching {
 public:
  explicit Watching(const Folders& f)
      : f_(f), watcher_({"--json", "watch", f.png.string(), "-o", f.mod.string(), "--settle", kSettleMs, "-j", "2"}) {}

  // Waits for the line that says the first import is done and the watch begins.
  bool started() {
    return next([](const Line& l) { return l.type == "watching"; }, "the watch to begin");
  }
  // Waits for the next line of the watcher for a source whose name ends in source.
  Line next(const std::string& source) {
    return next([&](const Line& l) { return l.source.ends_with(source); }, source) ? lines_.back() : Line{};
  }
  // Every line since the watch began.
  const std::vector<Line>& said() {
    const std::vector<Line> lines = linesOf(watcher_.out());
    for (; seen_ < lines.size(); ++seen_) lines_.push_back(lines[seen_]);
    return lines_;
  }

  bool next(const std::function<bool(const Line&)>& wanted, const std::string& what) {
    const auto until = std::chrono::steady_clock::now() + kLimit;
    while (std::chrono::steady_clock::now() < until && !watcher_.ended()) {
      const std::vector<Line> lines = linesOf(watcher_.out());
      for (; seen_ < lines.size(); ++seen_) {
        if (begun_) lines_.push_back(lines[seen_]);
        begun_ = begun_ || lines[seen_].type == "watching";
        if (wanted(lines[seen_])) return ++seen_ > 0;
      }
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "no line for " << what << "; out:\n" << watcher_.out() << "err:\n" << watcher_.err();
    return false;
  }

  // The file of MOD_DIR and what a one-shot import of PNG_DIR now writes there.
  void expectAsImported(const std::string& file) {
    const fs::path ref = f_.dir.path() / ("ref" + std::to_string(refs_++));
    const RunResult r = run({"import", f_.png.string(), "-o", ref.string(), "--changed-only"});
    ASSERT_LE(r.code, 1) << r.err;
    ASSERT_TRUE(fs::exists(ref / file)) << file;
    EXPECT_TRUE(readFileBytes(f_.mod / file) == readFileBytes(ref / file)) << file;
  }

  Background& process() { return watcher_; }

 private:
  const Folders& f_;
  Background watcher_;
  size_t seen_ = 0;
  bool begun_ = false;
  std::vector<Line> lines_;
  int refs_ = 0;
};

TEST(PlughostWatch, EachWayOfSavingEndsInOneRebuildWithTheRightBytes) {
  Folders f;
  std::string error;
  ASSERT_FALSE(samples::writeSamples(f.game, error).empty()) << error;
  ASSERT_LE(run({"convert", f.game.string(), "-o", f.png.string(), "-q"}).code, 1);
  Watching w(f);
  ASSERT_TRUE(w.started());

  // One watcher per MOD_DIR.
  const RunResult second = run({"watch", f.png.string(), "-o", f.mod.string()});
  EXPECT_EQ(second.code, 3) << second.err;

  // Written in place in pieces, with a pause inside longer than the settle
  // time: the PNG is incomplete then (no IEND), and is waited for, not refused.
  const fs::path walker = f.png / "sprites/walker.spr.1.png";
  {
    const Bytes edit = paletteEdit(walker, 0);
    std::FILE* out = std::fopen(walker.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    const size_t third = edit.size() / 3;
    std::fwrite(edit.data(), 1, third, out);
    std::fflush(out);
    std::this_thread::sleep_for(300ms);
    std::fwrite(edit.data() + third, 1, third, out);
    std::fflush(out);
    std::this_thread::sleep_for(2500ms);
    std::fwrite(edit.data() + 2 * third, 1, edit.size() - 2 * third, out);
    std::fclose(out);
  }
  EXPECT_EQ(w.next("walker.spr").type, "rebuilt");
  w.expectAsImported("sprites/walker.spr");
  const Bytes walkerRebuilt = readFileBytes(f.mod / "sprites/walker.spr");

  // Written to a temporary name and moved over the file: a TEX member, its
  // data file and index rebuilt together.
  const fs::path pulse = f.png / "data/TEX.DAT/fx/pulse.dtx.3.png", temp = f.png / "data/TEX.DAT/fx/~pulse.tmp";
  writeAll(temp, paletteEdit(pulse, 0));
  fs::rename(temp, pulse);
  EXPECT_EQ(w.next("TEX.DAT").type, "rebuilt");
  w.expectAsImported("data/TEX.DAT");
  w.expectAsImported("data/TEX0.DAT");

  // Deleted and written anew.
  const fs::path target = f.png / "bitmaps/target.bmp.png";
  const Bytes targetEdit = paletteEdit(target, 0);
  fs::remove(target);
  std::this_thread::sleep_for(200ms);
  writeAll(target, targetEdit);
  EXPECT_EQ(w.next("target.bmp").type, "rebuilt");
  w.expectAsImported("bitmaps/target.bmp");

  // Touched: no edit.
  ::utime(walker.c_str(), nullptr);
  EXPECT_EQ(w.next("walker.spr").type, "unchanged");
  EXPECT_TRUE(readFileBytes(f.mod / "sprites/walker.spr") == walkerRebuilt);

  // Twenty saves in a burst, each a different edit: one rebuild, of the last.
  const fs::path moon = f.png / "packs/things.bin/moon.bmp.png";
  std::vector<Bytes> saves;
  for (size_t i = 0; i < 20; ++i) saves.push_back(paletteEdit(moon, i));
  for (const Bytes& save : saves) {
    writeAll(moon, save);
    std::this_thread::sleep_for(30ms);
  }
  EXPECT_EQ(w.next("things.bin").type, "rebuilt");
  w.expectAsImported("packs/things.bin");

  // A colour its palette lacks: refused, and MOD_DIR keeps the rebuild it had.
  const uint8_t odd[4] = {1, 254, 3, 255};
  writeAll(walker, withPixel(walker, visiblePixels(walker).front().at, odd));
  EXPECT_EQ(w.next("walker.spr").type, "failure");
  EXPECT_TRUE(readFileBytes(f.mod / "sprites/walker.spr") == walkerRebuilt);

  // The game's own file changed under the watcher: said as the import of it
  // says (a line of the source), and the watch goes on.
  writeAll(f.game / "bitmaps/gradient.bmp", readFileBytes(f.game / "bitmaps/target.bmp"));
  const Line game = w.next("gradient.bmp");
  EXPECT_EQ(game.type, "failure");

  // Every line the watcher said for the saves: none more than those above.
  // A last save of the burst's source comes after any late line.
  writeAll(moon, readFileBytes(moon));
  ::utime(moon.c_str(), nullptr);
  EXPECT_EQ(w.next("things.bin").type, "unchanged");
  std::map<std::string, int> count;
  for (const Line& l : w.said())
    if (!l.source.ends_with("gradient.bmp")) ++count[l.type];
  EXPECT_EQ(count, (std::map<std::string, int>{{"rebuilt", 4}, {"unchanged", 2}, {"failure", 1}})) << w.process().out();

  w.process().signal(SIGINT);
  EXPECT_EQ(w.process().wait(std::chrono::seconds(60)), 130) << w.process().err();
  EXPECT_TRUE(readFileBytes(f.mod / "sprites/walker.spr") == walkerRebuilt);
  // The lock is free again: an import runs, and refuses the game file that changed.
  const RunResult again = run({"import", f.png.string(), "-o", f.mod.string(), "--changed-only", "--nearest"});
  EXPECT_EQ(again.code, 1) << again.err;
  EXPECT_TRUE(contains(again.err, "gradient.bmp: Refused: changed since the convert")) << again.err;
}

// A convert rewriting PNG_DIR holds its lock: the watcher says it waits and
// reads nothing meanwhile, then reads the new manifest (here one of a convert
// with --sheet, which the old plan knew nothing of) and goes on.
TEST(PlughostWatch, WaitsWhilePngDirIsLockedThenReadsTheNewManifest) {
  Folders f;
  std::string error;
  ASSERT_FALSE(samples::writeSamples(f.game, error).empty()) << error;
  ASSERT_LE(run({"convert", f.game.string(), "-o", f.png.string(), "-q"}).code, 1);
  const fs::path sheets = f.dir.path() / "sheets";
  ASSERT_LE(run({"convert", f.game.string(), "-o", sheets.string(), "-q", "--sheet"}).code, 1);
  Watching w(f);
  ASSERT_TRUE(w.started());

  const int lock = ::open((f.png / ".plughost-lock").c_str(), O_RDWR);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  writeAll(f.png / "sprites/walker.spr.1.png", paletteEdit(f.png / "sprites/walker.spr.1.png", 0));
  EXPECT_TRUE(w.next([](const Line& l) { return l.type == "waiting"; }, "a line that it waits"));
  for (const char* file : {"manifest.json", "sprites/rings.spr.sheet.png", "sprites/rings.spr.sheet.json"})
    fs::copy_file(sheets / file, f.png / file, fs::copy_options::overwrite_existing);
  EXPECT_FALSE(fs::exists(f.mod / "sprites/walker.spr") &&
               readFileBytes(f.mod / "sprites/walker.spr") != readFileBytes(f.game / "sprites/walker.spr"))
      << "rebuilt while PNG_DIR was locked";
  ::close(lock);
  EXPECT_EQ(w.next("walker.spr").type, "rebuilt");

  writeAll(f.png / "sprites/rings.spr.sheet.png", paletteEdit(f.png / "sprites/rings.spr.sheet.png", 0));
  EXPECT_EQ(w.next("rings.spr").type, "rebuilt");
  w.expectAsImported("sprites/rings.spr");
  w.process().signal(SIGINT);
  EXPECT_EQ(w.process().wait(std::chrono::seconds(60)), 130) << w.process().err();
}

// A convert of another game folder into PNG_DIR while it is watched (its
// pictures beside the first game's): once the new manifest is read, that
// folder's files are watched too.
TEST(PlughostWatch, WatchesTheGameFolderOfANewConvert) {
  Folders f;
  std::string error;
  ASSERT_FALSE(samples::writeSamples(f.game, error).empty()) << error;
  ASSERT_LE(run({"convert", f.game.string(), "-o", f.png.string(), "-q"}).code, 1);
  const fs::path other = f.dir.path() / "other";
  fs::create_directories(other / "extra");
  fs::copy_file(f.game / "bitmaps/target.bmp", other / "extra/target.bmp");
  Watching w(f);
  ASSERT_TRUE(w.started());

  // The new file is taken once the new manifest is, as the import of it says.
  ASSERT_LE(run({"convert", other.string(), "-o", f.png.string(), "-q"}).code, 1);
  EXPECT_EQ(w.next("other/extra/target.bmp").type, "restored");  // the game's file, new in MOD_DIR

  writeAll(other / "extra/target.bmp", readFileBytes(f.game / "bitmaps/gradient.bmp"));
  EXPECT_EQ(w.next("other/extra/target.bmp").type, "failure");
  w.process().signal(SIGINT);
  EXPECT_EQ(w.process().wait(std::chrono::seconds(60)), 130) << w.process().err();
}

}  // namespace
