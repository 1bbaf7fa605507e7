// plughost where real users trip: option values, error lines under --json,
// folders it cannot read, paths past the system's limit, archives inside
// archives, the gallery's own name and order, temp areas that are not ours,
// and memory that must not grow with -j.
#include <algorithm>

#include <gtest/gtest.h>
#include <unistd.h>

#include "json_value.h"
#include "natural_order.h"
#include "pack_writer.h"
#include "plughost_run.h"

namespace {

namespace fs = std::filesystem;
using namespace plughost_test;

void writeFile(const fs::path& file, const Bytes& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The last line of standard output as JSON.
plughost::json::Value lastJsonLine(const std::string& out) {
  std::string text = out;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  plughost::json::Value value;
  EXPECT_TRUE(plughost::json::parse(text.substr(text.rfind('\n') + 1), value)) << out;
  return value;
}

TEST(PlughostEdges, OutputBudgetsThatMeanNothingAreUsageErrors) {
  TempDir dir;
  const fs::path in = dir.write("a.spr", spriteBytes());
  const std::vector<std::pair<std::string, int>> cases = {{"-1", 2},  {"0", 2},  {" 5M", 2}, {"5M ", 2},
                                                          {"+5M", 2}, {"5X", 2}, {"5M", 0},  {"64k", 0}};
  for (const auto& [value, code] : cases) {
    const auto r = run({"convert", in.string(), "-o", (dir.path() / "out").string(), "-q", "--max-output", value});
    EXPECT_EQ(r.code, code) << "--max-output '" << value << "': " << r.err;
  }
}

TEST(PlughostEdges, UsageAndFatalErrorsEndTheJsonLines) {
  TempDir dir;
  const auto usage = run({"--json", "convert", "--no-such-option", dir.path().string()});
  EXPECT_EQ(usage.code, 2);
  const auto u = lastJsonLine(usage.out);
  EXPECT_EQ(u.string("type"), "error");
  EXPECT_EQ(u.integer("exit"), 2);

  const auto fatal = run({"--json", "convert", (dir.path() / "missing").string(), "-o", (dir.path() / "o").string()});
  EXPECT_EQ(fatal.code, 3);
  const auto f = lastJsonLine(fatal.out);
  EXPECT_EQ(f.string("type"), "error");
  EXPECT_EQ(f.integer("exit"), 3);
  EXPECT_TRUE(contains(f.string("message"), "no such file or folder")) << fatal.out;
  EXPECT_TRUE(contains(fatal.err, "no such file or folder")) << "still said on standard error";
}

// A file whose path the system refuses: a warning that names it, said
// without -v (not "not a regular file", and not only with -v), and the rest
// of the run goes on.
TEST(PlughostEdges, APathPastTheSystemsLimitIsNamedAndTheRunGoesOn) {
  TempDir dir;
  const fs::path in = dir.path() / "in";
  writeFile(in / "top.spr", spriteBytes());
  // Two folders below one near PATH_MAX: the file's path passes it. They are
  // made from inside, with short relative paths.
  fs::path near = in;
  const std::string part(200, 'd');
  while (near.string().size() + part.size() + 1 < 4000) near /= part;
  std::error_code ec;
  fs::create_directories(near, ec);
  const fs::path cwd = fs::current_path();
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_EQ(::chdir(near.c_str()), 0);
  writeFile(fs::path(part) / part / "far.spr", spriteBytes());
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  const auto r = run({"convert", in.string(), "-o", (dir.path() / "out").string(), "-q"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "top.spr.png"));
  EXPECT_TRUE(contains(r.err, "plughost: warning: cannot read " + near.string())) << r.err;
  EXPECT_FALSE(contains(r.err, "not a regular file")) << r.err;
  // Removed from inside too: the whole path is past what the system takes.
  ASSERT_EQ(::chdir(near.c_str()), 0);
  fs::remove_all(part, ec);
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
}

// A folder plughost cannot read, one level down or two: a warning that
// names it (not a fatal error naming the input, not silence), and the run
// goes on.

TEST(PlughostEdges, UnreadableFoldersAtAnyDepthAreNamedAndTheRunGoesOn) {
  TempDir dir;
  const fs::path in = dir.path() / "in";
  writeFile(in / "top.spr", spriteBytes());
  writeFile(in / "one" / "a.spr", spriteBytes());
  writeFile(in / "ok" / "two" / "b.spr", spriteBytes());
  fs::permissions(in / "one", fs::perms::none);
  fs::permissions(in / "ok" / "two", fs::perms::none);
  const bool enforced = ::access((in / "one").c_str(), R_OK) != 0;
  const auto locked = run({"convert", in.string(), "-o", (dir.path() / "out2").string(), "-q"});
  fs::permissions(in / "one", fs::perms::owner_all);
  fs::permissions(in / "ok" / "two", fs::perms::owner_all);
  if (!enforced) GTEST_SKIP() << "permissions are not enforced for this user";
  EXPECT_EQ(locked.code, 0) << locked.err;
  EXPECT_TRUE(contains(locked.err, "cannot read the folder " + (in / "one").string())) << locked.err;
  EXPECT_TRUE(contains(locked.err, "cannot read the folder " + (in / "ok" / "two").string())) << locked.err;
  EXPECT_TRUE(fs::exists(dir.path() / "out2" / "top.spr.png"));
}

#if ORVA_WITH_FLATARCHIVE && ORVA_WITH_DIBIMAGE
TEST(PlughostEdges, AnArchiveInsideAnArchiveIsSkippedNotFailed) {
  TempDir dir;
  plughost::writers::Bitmap bitmap;
  bitmap.width = 2;
  bitmap.height = 2;
  bitmap.pixels = Bytes(12, 0x40);
  const Bytes picture = plughost::writers::writeBitmap(bitmap);
  plughost::writers::PackArchive inner, outer;
  inner.members.push_back({"deep.bmp", picture, {}, {}});
  outer.members.push_back({"inner.bin", plughost::writers::writePack(inner), {}, {}});
  outer.members.push_back({"top.bmp", picture, {}, {}});
  const fs::path archive = dir.write("outer.bin", plughost::writers::writePack(outer));
  const auto r = run({"--json", "convert", archive.string(), "-o", (dir.path() / "out").string(), "-v"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "plughost: skipped " + archive.string() +
                                  " member inner.bin: an archive inside an archive is not entered"))
      << r.err;
  const auto summary = lastJsonLine(r.out);
  EXPECT_EQ(summary.integer("failures"), 0);
  EXPECT_EQ(summary.integer("notImages"), 1);
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "outer.bin" / "top.bmp.png"));
}
#endif

#if ORVA_WITH_SPLITARCHIVE
// TEX.DAT's path fits the plugins' limit while TEX0.DAT's, a unit longer, does not.
TEST(PlughostEdges, ADataFilePathTooLongIsTheReasonGiven) {
  TempDir dir;
  const fs::path samples = dir.path() / "samples";
  ASSERT_EQ(runRaw({"samples", samples.string()}).code, 0);
  fs::path folder = dir.path() / "deep";
  const size_t want = 259 - std::string("/TEX.DAT").size();
  while (folder.string().size() + 201 < want) folder /= std::string(200, 'd');
  folder /= std::string(want - folder.string().size() - 1, 'e');
  fs::create_directories(folder);
  for (const char* name : {"TEX.DAT", "TEX0.DAT", "TEX1.DAT"}) fs::copy_file(samples / "data" / name, folder / name);
  ASSERT_EQ((folder / "TEX.DAT").string().size(), 259u);
  const auto r = run({"convert", (folder / "TEX.DAT").string(), "-o", (dir.path() / "out").string(), "-q"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(contains(r.err, "the path of its data file TEX0.DAT has 260 units")) << r.err;
  EXPECT_FALSE(contains(r.err, "cannot be opened")) << r.err;
}
#endif

TEST(PlughostEdges, TheGalleryKeepsItsNameAndListsInNaturalOrder) {
  TempDir dir;
  const fs::path in = dir.path() / "in";
  for (const char* name : {"index", "l10/a.spr", "l2/a.spr", "l1/a.spr"}) writeFile(in / name, spriteBytes());
  ASSERT_EQ(run({"convert", in.string(), "-o", (dir.path() / "out").string(), "-q"}).code, 0);
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "index~2.html"));
  const std::string html = slurp(dir.path() / "out" / "index.html");
  const auto before = [&](const std::string& a, const std::string& b) {
    return html.find(b) != std::string::npos && html.find(a) < html.find(b);
  };
  EXPECT_TRUE(before(">l1<", ">l2<") && before(">l2<", ">l10<")) << "the contents: " << html;
  EXPECT_TRUE(before("l1/a.spr.png", "l2/a.spr.png") && before("l2/a.spr.png", "l10/a.spr.png")) << "the pictures";
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "index~2.png")) << "the source gives way";

  const std::vector<std::tuple<std::string, std::string, bool>> order = {
      {"l2", "l10", true},         {"l10", "l2", false},
      {"a/l2/z", "a/l10/a", true}, {"l02", "l2", false},
      {"l2", "l02", true},         {"a", "a/b", true},
      {"a/b", "a-b", true},        {"x9y", "x10", true},
      {"same", "same", false},     {"0000000000000000000099", "100", true}};
  for (const auto& [a, b, less] : order) EXPECT_EQ(plughost::naturalLess(a, b), less) << a << " < " << b;
}

// Temp areas of runs that are gone are removed from the output folder; a
// folder of the user's that only looks like one is not, nor is anything
// left when a manifest is refused.
TEST(PlughostEdges, OnlyTheRunsOwnTempAreasAreRemoved) {
  TempDir dir;
  const fs::path folder = dir.path() / "in";
  const fs::path out = dir.path() / "out";
  writeFile(folder / "a.spr", spriteBytes());
  writeFile(out / ".plughost-tmp-999999999" / "notes.txt", Bytes{'k', 'e', 'e', 'p'});
  writeFile(out / ".plughost-tmp-999999998" / "w0" / "12.part", Bytes(5, 1));
  writeFile(folder / ".plughost-tmp-999999997" / "w0" / "12.part", Bytes(5, 1));
  EXPECT_EQ(run({"convert", folder.string(), "-o", out.string(), "-q"}).code, 0);
  EXPECT_TRUE(fs::exists(out / ".plughost-tmp-999999999" / "notes.txt"));
  EXPECT_FALSE(fs::exists(out / ".plughost-tmp-999999998"));
  EXPECT_TRUE(fs::exists(folder / ".plughost-tmp-999999997")) << "the input's are not ours";

  const fs::path broken = dir.path() / "broken";
  writeFile(broken / "manifest.json", Bytes{'{'});
  EXPECT_EQ(run({"convert", (folder / "a.spr").string(), "-o", broken.string()}).code, 3);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(broken)) left.push_back(e.path().filename().string());
  // The run lock is taken before the manifest is read, so that no other run reads it meanwhile.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".plughost-lock", "manifest.json"}));
}

#if ORVA_WITH_FLATARCHIVE
// The workers share one handle of an archive: the listing the plugin keeps
// in it is not held once per worker.
TEST(PlughostEdges, MemoryOfALargeArchiveDoesNotGrowWithJobs) {
  TempDir dir;
  plughost::writers::PackArchive pack;
  for (int i = 0; i < 20000; ++i) pack.members.push_back({"m" + std::to_string(i) + ".txt", Bytes(8, 1), {}, {}});
  const fs::path archive = dir.write("big.bin", plughost::writers::writePack(pack));
  auto peak = [&](const char* jobs) {
    const auto r = run({"convert", archive.string(), "-o", (dir.path() / jobs).string(), "-q", "-j", jobs});
    EXPECT_EQ(r.code, 0) << r.err;
    return static_cast<double>(r.peakKilobytes);
  };
  const double one = peak("1"), eight = peak("8");
  EXPECT_LT(eight, 1.5 * one) << "peak kB at -j 1: " << one << ", at -j 8: " << eight;
}
#endif

}  // namespace
