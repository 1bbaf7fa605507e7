// plughost diff and snapshot: a generated pair of versions gives the change
// list its generator expects, at every -j and against a snapshot; a version
// against itself is the same; damaged snapshots and wrong arguments are
// refused with their exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "diff_report.h"
#include "file_output.h"
#include "game_folder.h"
#include "json_value.h"
#include "plughost_run.h"
#include "xxh64.h"

namespace {

namespace fs = std::filesystem;
using namespace plughost_test;

void writeFile(const fs::path& file, const Bytes& bytes) {
  std::string error;
  ASSERT_TRUE(plughost::writers::writeFileMakingFolders(file, bytes, error)) << error;
}

// Values xxhsum -H1 gives.
TEST(ContentHash, KnownValuesAndPieces) {
  const std::string abc = "abc";
  EXPECT_EQ(plughost::xxh64({}), 0xef46db3751d8e999ull);
  EXPECT_EQ(plughost::xxh64({reinterpret_cast<const uint8_t*>("a"), 1}), 0xd24ec4f1a98c6e5bull);
  EXPECT_EQ(plughost::xxh64({reinterpret_cast<const uint8_t*>(abc.data()), 3}), 0x44bc2cf5ad770999ull);
  // Three runs of 0 to 255 make 768 bytes, exactly 24 stripes of 32, so the one-shot hash ends
  // with no partial stripe.
  Bytes long768;
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 256; ++i) long768.push_back(static_cast<uint8_t>(i));
  EXPECT_EQ(plughost::xxh64(long768), 0x8e03c838c596036full);
  // Fed in pieces that cross the 32-byte stripes every way.
  for (size_t piece : {1u, 7u, 31u, 33u, 100u}) {
    plughost::Xxh64 h;
    // The last piece is cut to what is left: with pieces of 100 the eighth starts at 700 and holds
    // 68 bytes. The digest must equal the one-shot hash whatever the piece size.
    for (size_t at = 0; at < long768.size(); at += piece)
      h.update(long768.data() + at, std::min(piece, long768.size() - at));
    EXPECT_EQ(h.digest(), 0x8e03c838c596036full) << piece;
  }
}

// Two generated versions in one temporary folder, with the sorted change lines that lead from v1
// to v2. The folder is a member so that it lives as long as the paths into it.
struct Pair {
  TempDir dir;
  fs::path v1, v2;
  std::vector<std::string> expected;
};

// 100 files over 20 levels, so that both kinds of archive are there.
Pair& generatedPair() {
  static Pair* pair = [] {
    auto* p = new Pair;
    gamefolder::Options options;
    options.files = 100;
    options.filesPerLevel = 5;
    options.changeEvery = 1000;
    std::string error;
    p->v1 = p->dir.path() / "v1";
    p->v2 = p->dir.path() / "v2";
    EXPECT_GT(gamefolder::writeGameFolder(p->v1, options, error), 0u) << error;
    // Both calls use the same options but for the version, so the differences come from the
    // generator's edits alone. Only this second call fills the expected list.
    options.version = 2;
    EXPECT_GT(gamefolder::writeGameFolder(p->v2, options, error, &p->expected), 0u) << error;
    return p;
  }();
  return *pair;
}

// Reads output that holds one JSON value a line. A line that does not parse is reported and still
// takes its place in the result, so positions such as lines[0] and back() keep matching the
// output.
std::vector<plughost::json::Value> jsonLines(const std::string& text) {
  std::vector<plughost::json::Value> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    plughost::json::Value v;
    EXPECT_TRUE(plughost::json::parse(line, v)) << line;
    lines.push_back(std::move(v));
  }
  return lines;
}

// The change lines as the generator writes them: "<class> <path>[ frame n]".
std::vector<std::string> changeList(const std::string& jsonText) {
  std::vector<std::string> list;
  for (const auto& v : jsonLines(jsonText)) {
    // Other records, such as the closing summary, are passed over here; tests that need them read
    // jsonLines directly.
    if (v.string("type") != "change") continue;
    const std::string kind = v.string("class");
    // A move has two paths and gets a form of its own, "moved old -> new", with no frame.
    if (kind == "moved") {
      list.push_back("moved " + v.string("from") + " -> " + v.string("path"));
      continue;
    }
    std::string line = kind + " " + v.string("path");
    // The frame is written only where the record has one, so a change to a whole file stays "class
    // path" and is not mistaken for one to frame 0.
    if (v.find("frame")) line += " frame " + std::to_string(v.integer("frame"));
    list.push_back(line);
  }
  // The generator's list is compared element by element and is in sorted order, so this one must
  // be sorted too. The order of the output itself is checked elsewhere, by comparing whole
  // outputs.
  std::sort(list.begin(), list.end());
  return list;
}

// Gives the first record of that class whose path contains pathPart, or null. An empty pathPart is
// found in every path, so it asks for the class alone. The result points into lines, so the caller
// must keep that vector in a variable while using it.
const plughost::json::Value* changeAt(const std::vector<plughost::json::Value>& lines, const std::string& kind,
                                      const std::string& pathPart) {
  for (const auto& v : lines)
    if (v.string("class") == kind && v.string("path").find(pathPart) != std::string::npos) return &v;
  return nullptr;
}

TEST(Diff, GeneratedPairGivesTheExpectedChangesAtEveryJobs) {
  Pair& p = generatedPair();
  ASSERT_GE(p.expected.size(), 14u);  // every kind of edit took place
  const RunResult one = run({"--json", "diff", p.v1.string(), p.v2.string(), "-j", "1"});
  // Exit code 1 means that the versions differ, 0 that they are the same; 2 stands for wrong
  // arguments and 3 for input that cannot be used. An ASSERT, as the rest of the test reads this
  // output.
  ASSERT_EQ(one.code, 1) << one.err;
  EXPECT_EQ(changeList(one.out), p.expected);
  const RunResult many = run({"--json", "diff", p.v1.string(), p.v2.string(), "-j", "4"});
  EXPECT_EQ(many.code, 1);
  // The whole text is compared and not the sorted list, so the order of the lines may not depend
  // on how many jobs ran.
  EXPECT_EQ(many.out, one.out);

  // The details of the classes that have them.
  const auto lines = jsonLines(one.out);
  const auto* recoloured = changeAt(lines, "pixels-changed", "sprites/sprite");
  ASSERT_NE(recoloured, nullptr);
  // The count and the box agree: a box 3 wide and 2 high holds 6 pixels, so every pixel in it
  // changed.
  EXPECT_EQ(recoloured->integer("pixels"), 6);
  const auto& box = (*recoloured)["box"];
  EXPECT_EQ(std::vector<int64_t>({box.integer("x"), box.integer("y"), box.integer("w"), box.integer("h")}),
            std::vector<int64_t>({1, 1, 3, 2}));
  const auto* palette = changeAt(lines, "palette-only", "member001.bmp");
  ASSERT_NE(palette, nullptr);
  // An ASSERT, since the next line reads the first entry and must not do so on an empty list.
  ASSERT_EQ(palette->members.at("entries").items.size(), 3u);
  EXPECT_EQ(palette->members.at("entries").items[0].text, "1");
  const auto* frames = changeAt(lines, "frames-added", "");
  ASSERT_NE(frames, nullptr);
  EXPECT_EQ(frames->integer("newFrames"), frames->integer("oldFrames") + 1);
  // The summary is the last line of the output, after all the changes.
  const auto& summary = lines.back();
  EXPECT_EQ(summary.string("type"), "summary");
  EXPECT_EQ(summary.unsignedInteger("changes"), p.expected.size());
  // Only what differs was decoded: the pairs and the files in one version only.
  EXPECT_LT(summary.unsignedInteger("decoded"), 40u);

  // The text form: a line a change and the summary by class.
  const RunResult text = run({"diff", p.v1.string(), p.v2.string()});
  EXPECT_EQ(text.code, 1);
  EXPECT_NE(text.out.find("pixels changed: "), std::string::npos);
  // The line break before and the " (" after pin the whole number at the start of a line: a count
  // of 14 would not be found in "changes: 140 (".
  EXPECT_NE(text.out.find("\nchanges: " + std::to_string(p.expected.size()) + " ("), std::string::npos) << text.out;
}

TEST(Diff, AVersionAgainstItselfAndItsSnapshot) {
  Pair& p = generatedPair();
  TempDir out;
  const fs::path snap1 = out.path() / "v1.snapshot", snap2 = out.path() / "v2.snapshot";
  const RunResult same = run({"diff", p.v1.string(), p.v1.string()});
  EXPECT_EQ(same.code, 0) << same.out << same.err;
  // Change lines read "pixels changed: path" and the summary of a differing pair reads "changes:
  // 14 (", so output without a colon and space has neither.
  EXPECT_EQ(same.out.find(": "), std::string::npos) << same.out;  // no change line

  ASSERT_EQ(run({"snapshot", p.v1.string(), "-o", snap1.string()}).code, 0);
  // One snapshot is taken with the default number of jobs and the other with one; both must serve
  // equally well below.
  ASSERT_EQ(run({"snapshot", p.v2.string(), "-o", snap2.string(), "-j", "1"}).code, 0);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out.path())) names.push_back(e.path().filename().string());
  // A directory iterator gives names in no set order, so they are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"v1.snapshot", "v2.snapshot"}));  // no temporary file left

  // A snapshot may stand on either side: old here, new in the next line. Each must equal the
  // folder it was taken from.
  EXPECT_EQ(run({"diff", snap1.string(), p.v1.string()}).code, 0);
  EXPECT_EQ(run({"diff", p.v2.string(), snap2.string()}).code, 0);
  // The three ways to have a snapshot in the comparison: as the old side, as the new side and as
  // both. Each must give the same change list as the two folders do.
  for (const auto& [oldSide, newSide] :
       std::vector<std::pair<fs::path, fs::path>>{{snap1, p.v2}, {p.v1, snap2}, {snap1, snap2}}) {
    const RunResult r = run({"--json", "diff", oldSide.string(), newSide.string()});
    EXPECT_EQ(r.code, 1) << oldSide << " " << newSide;
    EXPECT_EQ(changeList(r.out), p.expected) << oldSide << " " << newSide;
  }
  // Without the old pixels the count is not made up.
  const auto lines = jsonLines(run({"--json", "diff", snap1.string(), p.v2.string()}).out);
  const auto* recoloured = changeAt(lines, "pixels-changed", "sprites/sprite");
  ASSERT_NE(recoloured, nullptr);
  // Between the two folders this same change carries a count of 6; here the key must be absent
  // altogether, not present with 0.
  EXPECT_EQ(recoloured->find("pixels"), nullptr);
}

TEST(Diff, PlughostsOwnFilesAndMatch) {
  Pair& p = generatedPair();
  TempDir dir;
  const fs::path copy = dir.path() / "copy";
  fs::copy(p.v1, copy, fs::copy_options::recursive);
  // These three files exist in the copy only, at its root and inside a level folder. Were any of
  // them counted as part of the version, the diff would report an added file and end with 1.
  writeFile(copy / "manifest.json", Bytes{'{', '}'});
  writeFile(copy / ".plughost-journal", Bytes{1, 2, 3});
  writeFile(copy / "level001" / ".plughost" / "journal", Bytes{4});
  EXPECT_EQ(run({"diff", p.v1.string(), copy.string()}).code, 0);

  const RunResult maps = run({"--json", "diff", p.v1.string(), p.v2.string(), "--match", "*.dmm"});
  EXPECT_EQ(maps.code, 1);
  // The expected list is sorted and filtering keeps its order, so the result can be compared with
  // changeList as it stands.
  std::vector<std::string> wanted;
  for (const std::string& line : p.expected)
    if (line.find(".dmm") != std::string::npos) wanted.push_back(line);
  ASSERT_FALSE(wanted.empty());
  EXPECT_EQ(changeList(maps.out), wanted);
  // Members by their path inside the archive.
  const RunResult members = run({"--json", "diff", p.v1.string(), p.v2.string(), "--match", "tex/*"});
  wanted.clear();
  for (const std::string& line : p.expected)
    if (line.find("TEX.DAT/tex\\") != std::string::npos) wanted.push_back(line);
  ASSERT_FALSE(wanted.empty());
  EXPECT_EQ(changeList(members.out), wanted);
}

TEST(Diff, TwoFilesOfAFormat) {
  TempDir dir;
  const fs::path a = dir.path() / "a.spr", b = dir.path() / "b.spr", c = dir.path() / "c.spr";
  plughost::writers::Sprite s = sprite(plughost::writers::SpriteLayout::PlainShort, {{4, 3}, {2, 2}});
  writeFile(a, plughost::writers::writeSprite(s));
  // Frame 1 is 2 x 2, so index 3 is the pixel at x 1, y 1, which is the place the report must
  // name. An exclusive or with a value other than 0 is sure to change it.
  s.frames[1].indices[3] ^= 0x11;
  writeFile(b, plughost::writers::writeSprite(s));
  // The sprite already holds the changed pixel, so c differs from b in this colour alone. Both
  // frames share the palette, yet the change is reported once for each frame.
  s.palette[200][1] ^= 0x20;  // an entry no pixel uses
  writeFile(c, plughost::writers::writeSprite(s));
  const RunResult r = run({"diff", a.string(), b.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("pixels changed: b.spr frame 1: 1 pixel in 1 x 1 at 1,1"), std::string::npos) << r.out;
  const RunResult palette = run({"diff", b.string(), c.string()});
  EXPECT_NE(palette.out.find("palette only: c.spr frame 0: 1 entry (200)"), std::string::npos) << palette.out;
  EXPECT_NE(palette.out.find("palette only: c.spr frame 1: 1 entry (200)"), std::string::npos) << palette.out;
  EXPECT_EQ(run({"diff", a.string(), a.string()}).code, 0);

  // Readable in one version only: unreadable, with the plugin's reason.
  const Bytes whole = plughost::writers::writeSprite(s);
  const fs::path cut = dir.path() / "cut.spr";
  // The first 20 bytes are too few for the sprite to open, while c, on the old side, still reads.
  writeFile(cut, Bytes(whole.begin(), whole.begin() + 20));
  const RunResult broken = run({"--json", "diff", c.string(), cut.string()});
  EXPECT_EQ(broken.code, 1);
  const auto lines = jsonLines(broken.out);
  ASSERT_EQ(lines.size(), 2u) << broken.out;
  EXPECT_EQ(lines[0].string("class"), "unreadable");
  // With a start position of 0, rfind finds the text only at the very beginning. "new:" tells
  // which side failed; what follows the error code is left open.
  EXPECT_EQ(lines[0].string("reason").rfind("new: palimage Open BadFormat", 0), 0u) << lines[0].string("reason");

  // The same colours at every pixel through a palette with two entries swapped.
  plughost::writers::Sprite swapped = sprite(plughost::writers::SpriteLayout::PlainShort, {{4, 3}, {2, 2}});
  std::swap(swapped.palette[1], swapped.palette[2]);
  // Both directions are swapped in one pass over the indices. Two passes, first 1 to 2 and then 2
  // to 1, would turn every 2 into 1 and lose the difference.
  for (auto& frame : swapped.frames)
    for (auto& index : frame.indices) index = index == 1 ? 2 : index == 2 ? 1 : index;
  const fs::path d = dir.path() / "d.spr";
  writeFile(d, plughost::writers::writeSprite(swapped));
  // Compared with a, which was written before the pixel and the palette entry were changed, so
  // that the swap is the only difference. The line break in the expected text means that nothing
  // may follow the note on the reordering.
  const RunResult reordered = run({"diff", a.string(), d.string()});
  EXPECT_NE(reordered.out.find("palette only: d.spr frame 0: 2 entries (1, 2), the same colours reordered\n"),
            std::string::npos)
      << reordered.out;
  EXPECT_NE(reordered.out.find("palette only: d.spr frame 1: 2 entries (1, 2), the same colours reordered\n"),
            std::string::npos)
      << reordered.out;
}

TEST(Diff, RefusesWhatItCannotUse) {
  Pair& p = generatedPair();
  TempDir dir;
  const fs::path snap = dir.path() / "v1.snapshot";
  ASSERT_EQ(run({"snapshot", p.v1.string(), "-o", snap.string()}).code, 0);
  const std::string whole = slurp(snap);
  // The search starts one before the final line break and so finds the end of the last line but
  // one. In "a\nb\n" it starts at 2 and finds 1, and keeping 2 characters drops the last line
  // whole.
  const size_t lastLine = whole.rfind('\n', whole.size() - 2);
  const size_t firstSource = whole.find("{\"type\":\"source\"");
  // One damaged snapshot: text is its whole content and says is a part of the message that must
  // appear on the error output.
  struct Case {
    const char* name;
    std::string text;
    const char* says;
  };
  // Each case damages one thing in a good snapshot. The hash case skips the 8 characters of the
  // key with its quotes and colon, then puts "zz", which are no hex digits, over the first two of
  // the value. The palette case turns an id of 0 into 99. The last case puts an unfinished object
  // on a line of its own before the first source.
  const std::vector<Case> cases = {
      {"cut short", whole.substr(0, lastLine + 1), "cut short"},
      {"bad hash", std::string(whole).replace(whole.find("\"hash\":\"", firstSource) + 8, 2, "zz"), "hash"},
      {"bad palette id", std::string(whole).replace(whole.find(",0]]"), 4, ",99]]"), "palette"},
      {"not json", whole.substr(0, firstSource) + "{\"type\":\n" + whole.substr(firstSource), "no JSON"},
  };
  for (const Case& c : cases) {
    const fs::path bad = dir.path() / "bad.snapshot";
    writeFile(bad, Bytes(c.text.begin(), c.text.end()));
    const RunResult r = run({"diff", bad.string(), p.v1.string()});
    EXPECT_EQ(r.code, 3) << c.name;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
  }
  // A path that does not exist counts as unusable input and gives 3. The next three are mistakes
  // in the arguments and give 2: one side only, 0 jobs, and a snapshot with no output file.
  EXPECT_EQ(run({"diff", (dir.path() / "missing").string(), p.v1.string()}).code, 3);
  EXPECT_EQ(run({"diff", p.v1.string()}).code, 2);
  EXPECT_EQ(run({"diff", p.v1.string(), p.v2.string(), "-j", "0"}).code, 2);
  EXPECT_EQ(run({"snapshot", p.v1.string()}).code, 2);
}

// REPORT_DIR is a folder of its own: one of someone else's files, or a
// version itself, is refused; one inside a version is left out of its walk;
// an earlier report is written over.
TEST(DiffReport, TheReportFolderKeepsItsPlace) {
  Pair& p = generatedPair();
  TempDir dir;
  const fs::path foreign = dir.path() / "foreign";
  writeFile(foreign / "notes.txt", Bytes{'x'});
  EXPECT_EQ(run({"diff", p.v1.string(), p.v2.string(), "-o", foreign.string()}).code, 2);
  // The refusal must come before anything is written into the folder.
  EXPECT_EQ(fs::exists(foreign / "index.html"), false);
  const fs::path copy = dir.path() / "copy";
  fs::copy(p.v1, copy, fs::copy_options::recursive);
  // The copy is used as the target and not v1, since v1 is shared with the other tests.
  for (const fs::path& place : {copy, dir.path()}) {  // the version, and a folder that holds it
    const RunResult r = run({"diff", p.v1.string(), copy.string(), "-o", place.string()});
    EXPECT_EQ(r.code, 2) << place;
    EXPECT_NE(r.err.find("is, or holds, the version"), std::string::npos) << r.err;
  }

  const fs::path inside = copy / "report";
  // The copy equals v1, so 0 also shows that the new report folder inside it is not taken for an
  // added part of the version.
  EXPECT_EQ(run({"diff", p.v1.string(), copy.string(), "-o", inside.string()}).code, 0);
  const RunResult again = run({"--json", "diff", p.v1.string(), copy.string(), "-o", inside.string()});
  EXPECT_EQ(again.code, 0) << again.out << again.err;  // the report from before is no part of the version
  EXPECT_TRUE(fs::exists(inside / "index.html"));
}

// A large diff goes onto pages of about perPage changes, a group not cut,
// every change on exactly one of them, and index.html links every page.
TEST(DiffReport, LargeDiffsArePaged) {
  plughost::versions::DiffResult result;
  for (int folder = 0; folder < 30; ++folder)
    for (int file = 0; file < 40; ++file) {
      plughost::versions::Change c;
      c.kind = plughost::versions::ChangeClass::BytesChanged;
      c.path = "f" + std::to_string(folder) + "/file" + std::to_string(file) + ".txt";
      result.changes.push_back(c);
    }
  // The result is made by hand here, so its counts have to be worked out from the changes before
  // the pages are built.
  result.counts = plughost::versions::countChanges(result.changes);
  // The 1200 changes exceed singlePage and are split. A folder has 40, so 12 folders make 480 and
  // a thirteenth would make 520, over 500; the 30 folders fall into 12, 12 and 6.
  const auto pages = plughost::versions::reportPages(result, {.singlePage = 1000, .perPage = 500});
  ASSERT_EQ(pages.size(), 4u);  // index.html and three pages of 480, 480 and 240
  EXPECT_EQ(pages[0].path, "index.html");
  size_t sections = 0;
  for (size_t p = 1; p < pages.size(); ++p) {
    EXPECT_NE(pages[0].content.find("href=\"" + pages[p].path + "\""), std::string::npos) << pages[p].path;
    size_t here = 0;
    // Counts the changes on the page by their section tags; the step of one moves past the tag
    // just found, which would otherwise be found again without end.
    for (size_t at = 0; (at = pages[p].content.find("<section class=\"s\"", at)) != std::string::npos; ++at) ++here;
    EXPECT_LE(here, 500u);
    sections += here;
  }
  EXPECT_EQ(sections, result.changes.size());
  EXPECT_EQ(pages[0].content.find("<section"), std::string::npos);
  // With singlePage above 1200 the same changes stay on index.html alone, whatever perPage says.
  const auto single = plughost::versions::reportPages(result, {.singlePage = 2000, .perPage = 500});
  ASSERT_EQ(single.size(), 1u);
}

}  // namespace
