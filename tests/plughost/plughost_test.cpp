// plughost end to end: the binary run on fixtures and on its own samples, the
// PNG files read back with libpng, and the naming rules on their own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <png.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "output_names.h"
#include "plughost_run.h"
#include "safe_name.h"
#include "sprite_writer.h"
#include "test_support.h"
#include "text_util.h"
#if ORVA_WITH_DIBIMAGE
#include "bitmap_writer.h"
#endif
#if ORVA_WITH_TILESHEET
#include "sheet_writer.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace plughost_test;

// Each row runs one stored name through safeRelativePath, which splits it into components, and
// joins them again with "/". Both slashes separate, and "." and ".." are dropped rather than
// resolved: in "a\.\b\..\c" the ".." does not take b away, so the result is a/b/c. "C:" goes only
// when it is a component of its own; in "C:x" just the colon is replaced. A name with nothing left
// becomes "unnamed", so the list of components is not empty for these inputs.
TEST(PlughostNames, SafeRelativePaths) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain.spr", "plain.spr"},
      {"..\\..\\evil", "evil"},
      {"../../evil", "evil"},
      {"/abs", "abs"},
      {"\\abs", "abs"},
      {"\\\\server\\share\\x", "server/share/x"},
      {"C:\\x", "x"},
      {"C:x", "C_x"},
      {"dir\\sub\\f.dtx", "dir/sub/f.dtx"},
      {"a\\.\\b\\..\\c", "a/b/c"},
      {"ctl\x01\x1b[1m.spr", "ctl__[1m.spr"},
      {"del\x7f", "del_"},
      {"q<u>o:t\"e|s?t*ar", "q_u_o_t_e_s_t_ar"},
      {"trailing. . ", "trailing"},
      {"...", "unnamed"},
      {"", "unnamed"},
      {"..", "unnamed"},
      {"CON", "_CON"},
      {"lpt1.txt", "_lpt1.txt"},
      {"console", "console"},
      {"bad\xff\xfeutf8", "bad\xEF\xBF\xBD\xEF\xBF\xBDutf8"},
      {"rtl\xE2\x80\xAEgpj.exe", "rtl_gpj.exe"},
  };
  // The message shows the name through printable because some rows hold control bytes and broken
  // UTF-8, which would garble the test log.
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(plughost::joinPath(plughost::safeRelativePath(name)), expected) << plughost::printable(name);
  // The length limit holds for each component, not for the whole path: 600 a's and 300 b's stay
  // two parts, the first cut to exactly the limit.
  const std::string longName(600, 'a');
  const auto parts = plughost::safeRelativePath(longName + "\\" + std::string(300, 'b'));
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].size(), plughost::kMaxComponentBytes);
  // The 300 a's are cut in front of ".dtx.zip", not at the end of the string. Losing both
  // suffixes, or keeping only ".zip", would fail here.
  const std::string sheet = plughost::safeComponent(std::string(300, 'a') + ".dtx.zip");
  EXPECT_EQ(sheet.size(), plughost::kMaxComponentBytes);
  EXPECT_TRUE(sheet.ends_with("a.dtx.zip")) << "the suffixes stay";
  // A cut never splits a character.
  std::string accents;
  // The leading x puts the two-byte characters at offsets 1, 3, 5 and so on, so a cut after an
  // even number of bytes would land inside one of them. Backing up to a whole character may leave
  // the name a byte short of the limit, hence the "at most" check on the size; a half character
  // would decode to U+FFFD.
  for (int i = 0; i < 150; ++i) accents += "\xC3\xA9";
  const auto wide = plughost::safeComponent("x" + accents);
  EXPECT_LE(wide.size(), plughost::kMaxComponentBytes);
  for (char32_t cp : utf8::decode(wide)) EXPECT_NE(cp, 0xFFFDu);
}

// The rows share one OutputNames, so their order matters: a.spr, A.spr and a.spr again get no
// number, ~2 and ~3 because the earlier rows already hold the name. A clash between stems puts the
// number before the first suffix (A~2.spr.png). A clash that appears only once the file's suffix
// is added puts it after the stem (old.spr~2.png).
TEST(PlughostNames, CollisionsGetNumericSuffixes) {
  TempDir root;
  std::ofstream(root.path() / "Old.spr.png") << "from before";
  // Both files are on disk before the naming starts. Only this one is passed to markFree below,
  // and that alone makes its name usable again, while Old.spr.png keeps its name.
  std::ofstream(root.path() / "ours.png") << "an earlier run's";
  fs::create_directory(root.path() / "real");
  // This link leads out of the output folder. A source folder with the same name must get a new
  // folder, or files would be written through the link.
  fs::create_symlink("/tmp", root.path() / "link");
  std::error_code ec;
  const auto tree = plughost::keep::ConfinedTree::open(root.path(), ec);
  ASSERT_TRUE(tree) << ec.message();
  plughost::OutputNames names(*tree, false, [&](const std::string& path) { tree->removeFile(path); });
  // Reserving and freeing come before the first stem is asked for, since a name already handed out
  // would not change afterwards. Without the reservation the source "index" would get index.html,
  // the gallery's own name.
  names.reserve("index.html");
  names.markFree("ours.png");
  using Parts = std::vector<std::string>;
  // A stem per source, in order, then the files named after it.
  const std::vector<std::tuple<Parts, std::string, std::string>> cases = {
      {{"a.spr"}, ".png", "a.spr.png"},
      {{"A.spr"}, ".png", "A~2.spr.png"},  // letter case does not tell sources apart
      {{"a.spr"}, ".png", "a~3.spr.png"},
      {{"index"}, ".html", "index~2.html"},    // reserved
      {{"old.spr"}, ".png", "old.spr~2.png"},  // on disk from before, in any case: not overwritten
      {{"ours"}, ".png", "ours.png"},          // written by plughost before: written again
      {{"d", "x.spr"}, ".png", "d/x.spr.png"},
      {{"D", "y.spr"}, ".png", "d/y.spr.png"},          // the same folder, as first spelt
      {{"d"}, ".png", "d~2.png"},                       // a stem never takes a folder's name
      {{"real", "r.spr"}, ".png", "real/r.spr.png"},    // a real folder from before is entered
      {{"link", "l.spr"}, ".png", "link~2/l.spr.png"},  // a link never
      {{"\xC3\x89t\xC3\xA9.spr"}, ".png", "\xC3\x89t\xC3\xA9.spr.png"},
      {{"\xC3\xA9T\xC3\x89.spr"}, ".png", "\xC3\xA9T\xC3\x89~2.spr.png"},  // beyond ASCII too
  };
  for (const auto& [wanted, suffix, expected] : cases) {
    const plughost::Stem stem = names.stem("", wanted);
    EXPECT_EQ(names.file(stem, suffix).path, expected);
  }
  // The test itself writes nothing below link~2, so the folder exists because asking for a name
  // below it creates it.
  EXPECT_TRUE(fs::is_directory(root.path() / "link~2"));
  EXPECT_EQ(slurp(root.path() / "Old.spr.png"), "from before");
  // Members below an archive's stem: one counter per name, so any number stays linear.
  const plughost::Stem archive = names.stem("", {"pack.bin"});
  // If each repeat searched again from ~2, 20000 equal names would need about 20000 x 20000 / 2 =
  // 200 million tries. The twentieth thousand member getting ~20000 also shows that the numbers
  // are used one by one, with the first member left without one.
  for (int i = 1; i <= 20000; ++i) {
    const plughost::Stem member = names.stem(archive.path(), {"same.bmp"});
    const std::string name = names.file(member, "").path;
    if (i == 1) {
      EXPECT_EQ(name, "pack.bin/same.bmp");
    }
    if (i == 20000) {
      EXPECT_EQ(name, "pack.bin/same~20000.bmp");
    }
  }
}

// Files of different stems that want one name get the same names whatever
// order the workers ask in: the run's order alone decides.
TEST(PlughostNames, FilesOfDifferentStemsAreNamedTheSameInAnyOrder) {
  using Parts = std::vector<std::string>;
  // One file to ask for: the index of its stem in the list below, the suffix added to that stem,
  // and the top folder it goes in, empty for the output folder itself.
  struct Want {
    size_t stem;
    std::string suffix, area;
  };
  // In the run's order: a sprite and a file named as its first frame, a
  // picture with a thumbnail and one in a folder named as the thumbnail area,
  // a stem and a folder named as its one frame.
  const std::vector<Parts> stems = {
      {"a.spr"},      {"a.spr.0"}, {"big.bmp"}, {"thumbs", "big.bmp"}, {"b.bmp"}, {"b.bmp.png", "x.spr"},
      {"c.spr.apng"}, {"c.spr"}};
  const std::vector<Want> wants = {{0, ".0.png", ""},     {0, ".1.png", ""},   {1, ".png", ""}, {2, ".png", ""},
                                   {2, ".png", "thumbs"}, {3, ".png", ""},     {4, ".png", ""}, {5, ".png", ""},
                                   {6, ".png", ""},       {7, ".apng.png", ""}};
  // Names all the wanted files in a new, empty folder, so that the two calls cannot see each
  // other's files. The stems are taken in the run's order in both calls; only the order of the
  // file requests is turned round. A clash between a stem and another stem's possible files
  // therefore has to be settled when the stem is taken, not when a file is asked for.
  const auto namesIn = [&](bool backwards) {
    TempDir root;
    std::error_code ec;
    const auto tree = plughost::keep::ConfinedTree::open(root.path(), ec);
    EXPECT_TRUE(tree) << ec.message();
    plughost::OutputNames names(
        *tree, false, [&](const std::string& path) { tree->removeFile(path); }, true);
    // The area is set aside before any stem, so the source folder "thumbs" becomes thumbs~2, while
    // the thumbnail of big.bmp keeps thumbs/big.bmp.png.
    names.reserveArea("thumbs");
    std::vector<plughost::Stem> stemOf;
    for (const Parts& p : stems) stemOf.push_back(names.stem("", p));
    std::vector<std::string> paths(wants.size());
    for (size_t k = 0; k < wants.size(); ++k) {
      // With ten wants, the backward run asks for 9, 8, down to 0. Each path is stored at its
      // want's own index, so the two lists can be compared entry by entry.
      const size_t i = backwards ? wants.size() - 1 - k : k;
      paths[i] = names.file(stemOf[wants[i].stem], wants[i].suffix, wants[i].area).path;
    }
    return paths;
  };
  const std::vector<std::string> forwards = namesIn(false);
  EXPECT_EQ(forwards, namesIn(true));
  // The stem that comes first in the run keeps its name. a.spr may have a frame a.spr.0.png, so
  // the later stem a.spr.0 becomes a.spr~2.0. In the last pair it is the other way round:
  // c.spr.apng comes first and owns c.spr.apng.png, so the later c.spr, whose frame would have
  // that name, becomes c~2.spr.
  const std::vector<std::string> expected = {
      "a.spr.0.png",          "a.spr.1.png", "a.spr~2.0.png",         "big.bmp.png",    "thumbs/big.bmp.png",
      "thumbs~2/big.bmp.png", "b.bmp.png",   "b.bmp~2.png/x.spr.png", "c.spr.apng.png", "c~2.spr.apng.png"};
  EXPECT_EQ(forwards, expected);

  // Without files named after stems (extract), such names stay as they are.
  TempDir root;
  std::error_code ec;
  const auto tree = plughost::keep::ConfinedTree::open(root.path(), ec);
  ASSERT_TRUE(tree) << ec.message();
  // Here the last constructor argument, given as true above, is left out. With it, log.1 could be
  // taken for a frame of log and be renumbered; members that are extracted must keep the names
  // they have.
  plughost::OutputNames names(*tree, false, [&](const std::string& path) { tree->removeFile(path); });
  for (const char* member : {"log", "log.1", "log.apng"})
    EXPECT_EQ(names.file(names.stem("", {member}), "").path, member);
}

std::string utf8Of(char32_t cp) {
  std::string out;
  utf8::append(out, cp);
  return out;
}

// The one fold over Basic Latin, Latin-1, Latin Extended-A, Greek and Coptic
// and Cyrillic, against the C library's Unicode case mappings: every pair of
// letters that map to each other (what a file system that ignores case
// takes as one name) folds to one, and every fold is a small letter or a
// letter without case.
TEST(PlughostNames, CaseFoldCoversEveryLetterOfItsBlocks) {
  // A locale object of the test's own, passed to each mapping call, leaves the process's locale as
  // it is for the other tests. A system without C.UTF-8 skips the test, because there is nothing
  // to compare with.
  const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (unicode == locale_t{}) GTEST_SKIP() << "no C.UTF-8 locale";
  // The fold covers U+0000 to U+017F and U+0370 to U+04FF. The letters between, from U+0180 to
  // U+036F, are left out, also as partners of a letter inside.
  const auto inBlocks = [](wint_t c) { return c < 0x180 || (c >= 0x370 && c < 0x500); };
  int pairs = 0;
  for (wint_t c = 1; c < 0x500; ++c) {
    if (!inBlocks(c)) continue;
    const std::string folded = plughost::foldCase(utf8Of(c));
    for (const wint_t other : {towupper_l(c, unicode), towlower_l(c, unicode)}) {
      // A pair counts only if the partner maps back. a and A do. The micro sign U+00B5 does not:
      // its capital is U+039C, whose small letter is U+03BC. One-way cases such as this are listed
      // by hand further down.
      const bool mutual =
          other != c && inBlocks(other) && (towlower_l(other, unicode) == c || towupper_l(other, unicode) == c);
      if (!mutual) continue;
      // A pair is counted from both of its letters, so the 26 pairs of Basic Latin add 52, and the
      // lower bound of 500 below stands for 250 pairs.
      ++pairs;
      EXPECT_EQ(folded, plughost::foldCase(utf8Of(other))) << std::hex << "U+" << c << " and U+" << other;
    }
    // A fold that gave an empty string would make at throw and fail the test, where plain indexing
    // would read past the end.
    const auto f = static_cast<wint_t>(utf8::decode(folded).at(0));
    if (c != 0x130) {  // the dotted capital I, whose small letter is i, has no simple fold
      EXPECT_EQ(towlower_l(f, unicode), f) << std::hex << "U+" << c << " folds to U+" << f;
    }
  }
  freelocale(unicode);
  EXPECT_GE(pairs, 500) << "the C library knows too few case pairs to judge";

  // Second capitals fold with their letter; the Turkish i's and ß stay apart.
  const std::vector<std::pair<std::string, std::string>> same = {
      {"\xC3\xBF.spr", "\xC5\xB8.SPR"},  // y and Y with diaeresis
      {"\xC2\xB5", "\xCE\x9C"},          // micro sign and capital mu
      {"\xCF\x82", "\xCE\xA3"},          // final sigma and capital sigma
      {"\xC5\xBF", "S"},                 // long s
      {"\xCF\x91", "\xCE\x98"},          // theta symbol and capital theta
  };
  for (const auto& [a, b] : same) EXPECT_EQ(plughost::foldCase(a), plughost::foldCase(b)) << a << " " << b;
  // These must stay different names. The multiplication and division signs, U+00D7 and U+00F7, lie
  // 0x20 apart just as the Latin-1 capitals and their small letters do, so a fold that adds 0x20
  // to the whole range would join them. The sharp s must not grow into two letters.
  for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
           {"\xC4\xB0", "i"}, {"\xC4\xB1", "I"}, {"\xC3\x9F", "ss"}, {"\xC3\x97", "\xC3\xB7"}})
    EXPECT_NE(plughost::foldCase(a), plughost::foldCase(b)) << a << " " << b;
}

// The plugins are linked into a temporary folder, so that junk.so can be put beside them without
// touching the build's own folder. A library that cannot be loaded is reported on standard error
// and does not change the exit code.
TEST(Plughost, PluginsAreListedAndNonPluginsSkipped) {
  TempDir dir;
  for (const auto& e : fs::directory_iterator(pluginDir()))
    fs::create_symlink(e.path(), dir.path() / e.path().filename());
  std::ofstream(dir.path() / "junk.so") << "not a library";
  const auto r = run({"plugins"}, dir.path());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "palimage\n  file:")) << r.out;
  EXPECT_TRUE(contains(r.out, "  naming:     plain\n"));
  EXPECT_TRUE(contains(r.out, "  extensions: spr\n"));
  EXPECT_TRUE(contains(r.out, "  about:      palimage 1.0 - 8-bit paletted sprite (.spr) reader\n"));
  EXPECT_FALSE(contains(r.out, "winapi"));  // the Win32 layer beside the plugins is no plugin
  EXPECT_TRUE(contains(r.err, "skipped junk.so")) << r.err;
#if ORVA_WITH_SPLITARCHIVE
  EXPECT_TRUE(contains(r.out, "splitarchive\n"));
  EXPECT_TRUE(contains(r.out, "  naming:     prefixed\n"));
#endif
  TempDir empty;
  // A folder without a single plugin ends with the code of a usage error, unlike a folder in which
  // one file was skipped.
  EXPECT_EQ(run({"plugins"}, empty.path()).code, 2);
}

// A file name that is not UTF-8 (a Latin-1 e acute): the plugin opens it by
// its own bytes, the output names it as a safe UTF-8 name, and every JSON
// field writes the byte as the escape \uDCE9, which the next run reads back
// from the manifest as the byte (the source is found done).
TEST(Plughost, NamesThatAreNotUtf8) {
  TempDir dir;
  const std::string name = "caf\xe9.spr";
  const fs::path source = dir.write(name, spriteBytes());
  const auto probe = run({"--json", "probe", source.string()});
  EXPECT_EQ(probe.code, 0) << probe.err;
  // The escape is 0xDC00 plus the byte: 0xDC00 + 0xE9 = 0xDCE9. This is a lone low surrogate,
  // which no valid UTF-8 text decodes to, so it cannot be confused with a character that is really
  // in a name.
  EXPECT_TRUE(contains(probe.out, "caf\\uDCE9.spr\",\"plugin\":\"palimage\"")) << probe.out;

  const fs::path out = dir.path() / "out";
  const auto convert = run({"--json", "convert", source.string(), "-o", out.string(), "-q"});
  EXPECT_EQ(convert.code, 0) << convert.err;
  EXPECT_TRUE(fs::is_regular_file(out / "caf\xef\xbf\xbd.spr.png")) << "the output's name";
  // The same checks run on the JSON printed to standard output and on the manifest, since the run
  // after this one depends on the manifest's spelling.
  for (const std::string& json : {convert.out, slurp(out / "manifest.json")}) {
    EXPECT_TRUE(contains(json, "caf\\uDCE9.spr\"")) << json;
    EXPECT_FALSE(contains(json, "\\xE9")) << "no printable form of the byte in JSON";
    EXPECT_FALSE(contains(json, "\xe9.spr")) << "no raw byte in JSON";
  }
  // This run leaves out -q because the checks read the summary it prints. Finding the source done
  // depends on the name read from the manifest being byte for byte the one given here.
  const auto again = run({"convert", source.string(), "-o", out.string()});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_TRUE(contains(again.out, "files written: 0 (1 sources done before)")) << again.out;
  EXPECT_TRUE(contains(again.out, "gallery:")) << again.out;
}

// The table tells the codes apart by cause: 2 for a command line that cannot be used, 3 when an
// input is missing or the output folder cannot be made, 1 when the run went through but some file
// failed. The rows share one output folder, so good.spr is already converted when it comes again
// together with bad.spr, and the result must still be 1.
TEST(Plughost, ExitCodes) {
  TempDir dir;
  const auto good = dir.write("good.spr", spriteBytes());
  const auto bad = dir.write("bad.spr", Bytes(40, 'x'));
  const std::string out = (dir.path() / "out").string();
  const std::vector<std::pair<std::vector<std::string>, int>> cases = {
      {{}, 2},
      {{"nosuchcommand"}, 2},
      {{"convert"}, 2},
      {{"convert", good.string(), "-j", "0", "-o", out}, 2},
      {{"convert", good.string(), "--png-level", "12", "-o", out}, 2},
      {{"convert", good.string(), "--no-such-option"}, 2},
      {{"--help"}, 0},
      {{"convert", "--help"}, 0},
      {{"extract", "--help"}, 0},
      {{"convert", good.string(), "-o", out}, 0},
      {{"convert", good.string(), bad.string(), "-o", out}, 1},
      {{"convert", (dir.path() / "missing").string(), "-o", out}, 3},
      {{"convert", good.string(), "-o", (good / "below-a-file").string()}, 3},
      {{"convert", good.string(), "-o", out, "--max-output", "12Q"}, 2},
      {{"extract", (dir.path() / "missing.bin").string(), "-o", out}, 3},
      {{"probe", good.string()}, 0},
      {{"probe", good.string(), bad.string()}, 1},
      {{"list", good.string()}, 1},  // an image is no archive
  };
  for (const auto& [args, code] : cases) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    const auto r = run(args);
    EXPECT_EQ(r.code, code) << line << "\n" << r.err;
  }
  // run puts --plugins before the arguments, so the empty row in the table is not an empty command
  // line. Only runRaw tests that.
  EXPECT_EQ(runRaw({}).code, 2);
  const auto help = run({"--help"});
  for (const char* code : {"0 everything done", "1 some files", "2 a usage error", "3 fatal", "130 interrupted"})
    EXPECT_TRUE(contains(help.out, code)) << code;
}

// Three files are probed in one run. The text file alone turns the exit code to 1, and the other
// two are still described. The size printed is the first frame's: 2 x 2 for three.spr, although
// its second frame is 3 x 1.
TEST(Plughost, ProbeReportsWhatThePluginSays) {
  TempDir dir;
  const auto one = dir.write("one.spr", spriteBytes({{4, 3}}));
  const auto three = dir.write("three.spr", spriteBytes({{2, 2}, {3, 1}, {1, 1}}));
  const auto text = dir.write("notes.txt", Bytes{'h', 'i'});
  const auto r = run({"probe", one.string(), three.string(), text.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(contains(r.out, one.string() + ": palimage, SingleImage, Indexed 8 bits, 1 frame, first 4 x 3\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, three.string() + ": palimage, MultiImage, Indexed 8 bits, 3 frames, first 2 x 2\n"));
  EXPECT_TRUE(contains(r.out, text.string() + ": not an image or archive we read\n")) << r.out;
}

TEST(Plughost, PngFilesHoldThePixelsThePluginsDeliver) {
  TempDir dir;
  const auto coded =
      plughost::writers::writeSprite(sprite(plughost::writers::SpriteLayout::Coded, {{5, 4}, {1, 7}, {3, 3}}));
  std::vector<std::pair<std::string, Bytes>> inputs = {{"coded.spr", coded}, {"single.spr", spriteBytes({{6, 2}})}};
#if ORVA_WITH_DIBIMAGE
  plughost::writers::Bitmap rgb;
  rgb.width = 5;
  rgb.height = 3;
  for (int i = 0; i < 45; ++i) rgb.pixels.push_back(static_cast<uint8_t>(i * 5 + 1));
  inputs.push_back({"rgb.bmp", plughost::writers::writeBitmap(rgb)});
  inputs.push_back({"indexed.bmp", indexedBitmapBytes()});
#endif
  for (const auto& [name, bytes] : inputs) dir.write("in/" + name, bytes);
  const fs::path out = dir.path() / "out";
  const auto r = run({"convert", (dir.path() / "in").string(), "-o", out.string(), "--png-level", "9"});
  ASSERT_EQ(r.code, 0) << r.err;

  std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
    {"coded.spr", {"coded.spr.0.png", "coded.spr.1.png", "coded.spr.2.png"}},
    {"single.spr", {"single.spr.png"}},
#if ORVA_WITH_DIBIMAGE
    {"rgb.bmp", {"rgb.bmp.png"}},
    {"indexed.bmp", {"indexed.bmp.png"}},
#endif
  };
  size_t pngs = 0;
  for (const auto& [source, files] : expected) {
    const fs::path input = dir.path() / "in" / source;
    const Plugin& p = plugin(source.ends_with(".spr") ? "palimage" : "dibimage");
    const Opened opened = openFile(p, input);
    ASSERT_TRUE(opened);
    for (size_t f = 0; f < files.size(); ++f)  // the sprites' entry 0 is transparent, the bitmaps' is not
      expectSameImage(out / files[f], fetchImage(opened, static_cast<int32_t>(f)), source.ends_with(".spr"));
    pngs += files.size();
  }
  auto names = namesOf(treeOf(out));
  EXPECT_EQ(names.size(), pngs + 3)
      << "only the PNG files, coded.spr's animated thumbnail, index.html and manifest.json";
  EXPECT_TRUE(std::count(names.begin(), names.end(), "thumbs/coded.spr.apng.png"));
  EXPECT_TRUE(std::count(names.begin(), names.end(), "index.html"));
}

// One archive holds names that climb upwards, start at a root, carry control characters or differ
// only by case. It goes through convert, extract and list, which must agree on what is safe but
// differ in what they show: the first two make file names, the last prints the stored names.
TEST(Plughost, HostileMemberNamesStayInsideTheOutputFolder) {
  PluginsWithNames plugins;
  TempDir dir;
  const Bytes s = spriteBytes();
  dir.write("game/hostile.names", namesArchive({
                                      {u"..\\..\\evil.spr", s, {}},
                                      {u"/abs.spr", s, {}},
                                      {u"C:\\x.spr", s, {}},
                                      {u"ctl\x01\x1b[31m.spr", s, {}},
                                      {u"dup.spr", s, {}},
                                      {u"DUP.spr", s, {}},
                                      {u"dup.spr", s, {}},
                                      {u"sub\\inner.spr", s, {}},
                                      {u"..", s, {}},
                                  }));
  const fs::path out = dir.path() / "out";
  // Something from before: a file that must be kept and a link out of the folder that must not be entered.
  TempDir outside;
  // The folder the archive will get is made before the run, so that the file and the link below
  // count as things from before. abs.spr.png must then survive, and the new picture becomes
  // abs.spr~2.png.
  fs::create_directories(out / "hostile.names");
  std::ofstream(out / "hostile.names" / "abs.spr.png") << "keep";
  fs::create_symlink(outside.path(), out / "hostile.names" / "sub");

  const auto r = run({"convert", (dir.path() / "game").string(), "-o", out.string()}, plugins.path());
  EXPECT_EQ(r.code, 0) << r.err;
  const auto names = namesOf(treeOf(out));
  const std::vector<std::string> wanted = {
      "hostile.names/DUP~2.spr.png",
      "hostile.names/abs.spr.png",
      "hostile.names/abs.spr~2.png",
      "hostile.names/ctl__[31m.spr.png",
      "hostile.names/dup.spr.png",
      "hostile.names/dup~3.spr.png",
      "hostile.names/evil.spr.png",
      "hostile.names/sub~2/inner.spr.png",
      "hostile.names/unnamed.png",
      "hostile.names/x.spr.png",
      "index.html",
      "manifest.json",
  };
  // The map sorts by bytes, so capitals come before small letters and "." before "~"; the expected
  // list is written in that order. A file that went through the link would not appear here,
  // because the directory walk does not follow links to folders. That is why the folder outside is
  // checked on its own.
  EXPECT_EQ(names, wanted);
  EXPECT_EQ(slurp(out / "hostile.names" / "abs.spr.png"), "keep");
  EXPECT_TRUE(fs::is_empty(outside.path()));
  // From out/hostile.names, the two steps up in "..\..\evil.spr" would lead exactly here.
  EXPECT_FALSE(fs::exists(dir.path() / "evil.spr.png"));
  EXPECT_FALSE(fs::exists(dir.path() / "game" / "evil.spr.png"));

  // extract follows the same rules.
  const fs::path files = dir.path() / "files";
  fs::create_directories(files);
  std::ofstream(files / "evil.spr") << "keep";
  const auto x =
      run({"extract", (dir.path() / "game" / "hostile.names").string(), "-o", files.string()}, plugins.path());
  EXPECT_EQ(x.code, 0) << x.err;
  const std::vector<std::string> extracted = {"DUP~2.spr",     "abs.spr",  "ctl__[31m.spr", "dup.spr",
                                              "dup~3.spr",     "evil.spr", "evil~2.spr",    "manifest.json",
                                              "sub/inner.spr", "unnamed",  "x.spr"};
  // Here a member's whole name is the stem and the suffix is empty, so the number goes inside the
  // name, evil~2.spr, where convert gave abs.spr~2.png. The folder sub keeps its name because this
  // output folder has no link in its place.
  EXPECT_EQ(namesOf(treeOf(files)), extracted);
  EXPECT_EQ(slurp(files / "evil.spr"), "keep");
  EXPECT_EQ(slurp(files / "evil~2.spr"), std::string(s.begin(), s.end()));
  // Names are listed as stored, made safe for the terminal.
  const auto l = run({"list", (dir.path() / "game" / "hostile.names").string()}, plugins.path());
  EXPECT_EQ(l.code, 0);
  EXPECT_TRUE(l.out.starts_with("index\tname\tsize\n0\t..\\..\\evil.spr\t" + std::to_string(s.size()) + "\n")) << l.out;
  // The control bytes 0x01 and 0x1B are printed as text, so a terminal does not act on the escape
  // sequence. The file name has an underscore for each of them instead.
  EXPECT_TRUE(contains(l.out, "3\tctl\\x01\\x1B[31m.spr\t")) << l.out;
}

TEST(Plughost, ABrokenMemberIsReportedWhileTheRestConverts) {
  PluginsWithNames plugins;
  TempDir dir;
  Bytes truncated = spriteBytes({{8, 8}});
  truncated.resize(20);
  dir.write("in/mixed.names", namesArchive({
                                  {u"good.spr", spriteBytes({{2, 2}, {3, 3}}), {}},
                                  {u"broken.spr", truncated, {}},
                                  {u"readme.txt", Bytes{'h', 'i'}, {}},
                                  {u"huge.spr", spriteBytes(), 0x80000000u},
                                  {u"also-good.spr", spriteBytes(), {}},
                              }));
  dir.write("in/plain.spr", spriteBytes());
  const fs::path out = dir.path() / "out";
  const auto r = run({"convert", (dir.path() / "in").string(), "-o", out.string(), "-j", "3"}, plugins.path());
  EXPECT_EQ(r.code, 1);
  const std::string archive = (dir.path() / "in" / "mixed.names").string();
  EXPECT_TRUE(contains(r.err, "failed: " + archive + " member broken.spr: palimage Open BadFormat: ")) << r.err;
  EXPECT_TRUE(contains(r.err, "failed: " + archive +
                                  " member huge.spr: names GetFileList RunsPastEnd: runs past "
                                  "the end of its archive"))
      << r.err;
  EXPECT_FALSE(contains(r.err, "readme.txt"));  // not an image, and no plugin claims it: no failure
  EXPECT_FALSE(contains(r.err, " items "));     // no progress line when standard error is no terminal
  EXPECT_TRUE(contains(r.out, "files: 2 (archives: 1, members: 5, not images: 1)\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "images: 4, files written: 5 "));  // and good.spr's animated thumbnail
  EXPECT_TRUE(contains(r.out, "failures: 2 (BadFormat: 1, RunsPastEnd: 1)\n"));
  const std::vector<std::string> wanted = {"index.html",
                                           "manifest.json",
                                           "mixed.names/also-good.spr.png",
                                           "mixed.names/good.spr.0.png",
                                           "mixed.names/good.spr.1.png",
                                           "plain.spr.png",
                                           "thumbs/mixed.names/good.spr.apng.png"};
  EXPECT_EQ(namesOf(treeOf(out)), wanted);
  // The gallery shows every picture and every failure.
  const std::string html = slurp(out / "index.html");
  for (const auto& name : wanted)
    if (name.ends_with(".png")) {
      EXPECT_TRUE(contains(html, "src=\"" + name + "\"")) << name;
    }
  EXPECT_TRUE(contains(html, "<td>broken.spr</td><td>palimage</td><td>BadFormat</td>"));
  EXPECT_TRUE(contains(html, "frame 1 of 2 &middot; 3 &times; 3 &middot; Indexed"));
}

#if ORVA_WITH_TILESHEET
TEST(Plughost, ALongMemberNameKeepsTheSuffixThePluginGoesBy) {
  PluginsWithNames plugins;
  TempDir dir;
  plughost::writers::SpanSheet sheet;
  sheet.frames.push_back({2, 1, {{0, 0, 2}}, plughost::writers::wordBytes({0xF800, 0x07E0}), {}, {}});
  const std::u16string longName = std::u16string(250, u'a') + u".dtx";
  dir.write("in/long.names",
            namesArchive({{longName, plughost::writers::packSheet(plughost::writers::writeSpanSheet(sheet)), {}}}));
  const fs::path out = dir.path() / "out";
  const auto r = run({"convert", (dir.path() / "in").string(), "-o", out.string()}, plugins.path());
  EXPECT_EQ(r.code, 0) << r.err;
  const auto names = namesOf(treeOf(out));
  ASSERT_EQ(names.size(), 3u);
  EXPECT_TRUE(names[1].starts_with("long.names/aaa") && names[1].ends_with("a.dtx.png")) << names[1];
  const auto png = readPng(out / names[1]);
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png->pixels, (Bytes{0xF8, 0, 0, 0, 0xFC, 0}));  // 5-6-5 red and green as the plugin widens them
}
#endif

// The heading shows the stored name with HTML escapes, while the link uses the name of the file on
// disk, where the brackets, quotes and the question mark are already underscores. The two must not
// be mixed up, or the picture would not be found.
TEST(Plughost, GalleryEscapesNames) {
  PluginsWithNames plugins;
  TempDir dir;
  dir.write("in/a.names", namesArchive({{u"<b>&\"x\".spr", spriteBytes(), {}}, {u"sp ace#?.spr", spriteBytes(), {}}}));
  const fs::path out = dir.path() / "out";
  ASSERT_EQ(run({"convert", (dir.path() / "in").string(), "-o", out.string()}, plugins.path()).code, 0);
  const std::string html = slurp(out / "index.html");
  EXPECT_FALSE(contains(html, "<b>"));
  EXPECT_TRUE(contains(html, "<h3>&lt;b&gt;&amp;&quot;x&quot;.spr</h3>")) << html;
  // "&", the space and "#" are kept in file names, so the link has to percent-encode them. A bare
  // "#" would start a fragment and cut the path short.
  EXPECT_TRUE(contains(html, "src=\"a.names/_b_%26_x_.spr.png\""));
  EXPECT_TRUE(contains(html, "src=\"a.names/sp%20ace%23_.spr.png\""));
  EXPECT_TRUE(fs::exists(out / "a.names" / "sp ace#_.spr.png"));
}

// The trees are compared byte by byte, index.html and manifest.json included. Nothing in them may
// therefore depend on the order in which workers finish, or on the output folder's name, which is
// out1 in one run and out8 in the other.
TEST(Plughost, OutputIsTheSameForEveryJobCount) {
  TempDir dir;
  const fs::path samples = dir.path() / "samples";
  const auto s = runRaw({"samples", samples.string()});
  ASSERT_EQ(s.code, 0) << s.err;
  std::map<std::string, std::string> first;
  // The single job comes first, so its tree becomes the reference that the run with 8 jobs and the
  // two later runs are held against.
  for (const char* jobs : {"1", "8"}) {
    const fs::path out = dir.path() / (std::string("out") + jobs);
    const auto r = run({"convert", samples.string(), "-o", out.string(), "-j", jobs});
    EXPECT_EQ(r.code, 1) << "the broken samples fail";
    const auto tree = treeOf(out);
    EXPECT_GT(tree.size(), 10u);
    if (first.empty())
      first = tree;
    else
      EXPECT_TRUE(tree == first) << "-j " << jobs << " differs from -j 1";
  }
  // Again into the same folder: done already, so nothing is written, and --overwrite changes nothing.
  const fs::path out = dir.path() / "out8";
  // The broken samples fail again in each repeated run, so the code stays 1 even when no picture
  // needs to be written.
  EXPECT_EQ(run({"convert", samples.string(), "-o", out.string(), "--overwrite", "-q"}).code, 1);
  EXPECT_TRUE(treeOf(out) == first) << "--overwrite gives the same tree";
  EXPECT_EQ(run({"convert", samples.string(), "-o", out.string(), "-q"}).code, 1);
  EXPECT_TRUE(treeOf(out) == first) << "no ~2 file";
}

// The default -j is the number of processors the run may use (its
// affinity, as taskset or a container's cpuset gives it), not the machine's.
TEST(Plughost, TheDefaultJobCountFollowsTheProcessorsTheRunMayUse) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) cpus.push_back(cpu);
  for (const size_t given : {size_t{1}, size_t{2}}) {
    if (cpus.size() < given) continue;
    SCOPED_TRACE(given);
    // Set on a thread of its own, which the child inherits: the test's other threads keep theirs.
    std::map<std::string, RunResult> help;
    std::thread([&] {
      cpu_set_t some;
      CPU_ZERO(&some);
      for (size_t i = 0; i < given; ++i) CPU_SET(cpus[i], &some);
      if (sched_setaffinity(0, sizeof some, &some) != 0) return;
      for (const char* command : {"convert", "import"}) help[command] = runRaw({command, "--help"});
    }).join();
    ASSERT_EQ(help.size(), 2u) << "cannot set the affinity";
    for (const auto& [command, r] : help) {
      EXPECT_EQ(r.code, 0) << command;
      EXPECT_TRUE(contains(r.out, "-j,--jobs UINT:UINT in [1 - 1024]=" + std::to_string(given) + "\n"))
          << command << ": " << r.out;
    }
  }
}

// The image plugin that claims a file by its suffix, as the samples name them.
const Plugin& imagePluginFor(const std::string& name) {
  // Any name without one of these two suffixes falls through to tilesheet, so callers must first
  // sort out the archives, text files and broken samples.
  if (name.ends_with(".spr")) return plugin("palimage");
  if (name.ends_with(".bmp")) return plugin("dibimage");
  return plugin("tilesheet");
}

// A plugin without getImageInfo counts as having one frame. The check is an EXPECT because gtest's
// ASSERT macros return without a value and cannot be used in a function that returns one.
int32_t frameCount(const Opened& opened) {
  if (!opened.plugin->hasGetImageInfo()) return 1;
  ImageInfo info{};
  EXPECT_EQ(opened.plugin->getImageInfo(opened.handle, &info, -1), ResultCode::Ok);
  return info.imageCount;
}

// Every frame of an opened image against the PNG files named after it.
void expectFramesMatch(const Opened& opened, const fs::path& base, bool indexZeroTransparent, size_t& compared) {
  const int32_t count = frameCount(opened);
  // The numbers are padded to the width of the last index, not of the count: 10 frames end at 9
  // and need one digit, 11 end at 10 and need two, so frame 3 of 11 is ".03". A single frame gets
  // no number at all.
  const size_t width = std::to_string(count - 1).size();
  for (int32_t f = 0; f < count; ++f) {
    std::string suffix;
    if (count != 1) {
      suffix = std::to_string(f);
      suffix = "." + std::string(width - suffix.size(), '0') + suffix;
    }
    // The suffix is appended to the string because it belongs to the file name; joining paths
    // would make a folder of the base.
    expectSameImage(base.string() + suffix + ".png", fetchImage(opened, f), indexZeroTransparent);
    ++compared;
  }
}

// Every sample frame against the plugin's own answer, read back with libpng
// and ImageMagick: the sprites' and sheets' palette entry 0 is transparent
// unless --opaque; the bitmaps' never is.
TEST(Plughost, EverySamplePictureIsPixelExact) {
  TempDir dir;
  const fs::path samples = dir.path() / "samples";
  ASSERT_EQ(runRaw({"samples", samples.string()}).code, 0);
  for (const bool opaque : {false, true}) {
    SCOPED_TRACE(opaque ? "--opaque" : "default");
    // Each mode writes to a folder of its own, so a picture left by the first cannot pass for one
    // of the second.
    const fs::path out = dir.path() / (opaque ? "opaque" : "png");
    std::vector<std::string> args = {"convert", samples.string(), "-o", out.string()};
    if (opaque) args.push_back("--opaque");
    // The exit code is not checked, as the broken samples make it 1; what counts is that the
    // pictures compared below exist and match.
    run(args);
    // The image plugins that make palette entry 0 transparent: all but the bitmaps'.
    auto transparent = [&](const std::string& name) { return !opaque && !name.ends_with(".bmp"); };
    size_t compared = 0;
    for (const auto& e : fs::recursive_directory_iterator(samples)) {
      const std::string rel = e.path().lexically_relative(samples).generic_string();
      if (!e.is_regular_file() || rel.starts_with("broken/")) continue;
      const std::string name = e.path().filename().string();
      if (name.ends_with(".bin") || name.starts_with("TEX")) {
        const Opened archive = openFile(plugin(name.ends_with(".bin") ? "flatarchive" : "splitarchive"), e.path());
        // Only TEX.DAT is opened as an archive. The other TEX files are skipped before the check
        // that opening worked, so it does not matter whether the plugin accepts them.
        if (name != "TEX.DAT" && name.starts_with("TEX")) continue;  // a data file
        ASSERT_TRUE(archive) << rel;
        const Listing list = fetchList(archive);
        for (const FileEntry& entry : list.entries) {
          const std::u16string member = entryName(entry);
          const std::string memberName = utf16ToUtf8(member);
          if (memberName.starts_with("broken-") || memberName.ends_with(".txt")) continue;
          const Member bytes = fetchMember(archive, entry.index);
          ASSERT_EQ(bytes.code, ResultCode::Ok);
          // The member is fetched through the archive plugin and opened from memory by the image
          // plugin, so the expected pixels come about without plughost.
          const Opened image = openMemory(imagePluginFor(memberName), u"\\x\\" + member, bytes.bytes);
          ASSERT_TRUE(image) << memberName;
          std::string path = memberName;
          // Members are stored with backslashes, while the output has real folders below one named
          // after the archive.
          std::replace(path.begin(), path.end(), '\\', '/');
          expectFramesMatch(image, out / rel / path, transparent(memberName), compared);
        }
        continue;
      }
      const Opened image = openFile(imagePluginFor(name), e.path());
      ASSERT_TRUE(image) << rel;
      expectFramesMatch(image, out / rel, transparent(name), compared);
    }
    // The gallery's total must be the number of frames compared, so a picture that this walk
    // missed would show as a difference.
    EXPECT_TRUE(contains(slurp(out / "index.html"), std::to_string(compared) + " pictures"));
  }
}

#if ORVA_WITH_SPLITARCHIVE && ORVA_WITH_FLATARCHIVE
// The expected listing and contents come from the archive plugin itself. The last number of each
// row is how many members "*GEMS*.dtx" must match: 2 in the first archive and none in the second,
// where extract must still end with 0.
TEST(Plughost, ArchivesAreListedAndExtracted) {
  TempDir dir;
  const fs::path samples = dir.path() / "samples";
  ASSERT_EQ(runRaw({"samples", samples.string()}).code, 0);
  const std::vector<std::tuple<std::string, std::string, size_t>> archives = {
      {"data/TEX.DAT", "splitarchive", 2}, {"packs/things.bin", "flatarchive", 0}};  // with the gems matched
  for (const auto& [rel, pluginName, gems] : archives) {
    SCOPED_TRACE(rel);
    const fs::path archive = samples / rel;
    const Opened opened = openFile(plugin(pluginName), archive);
    ASSERT_TRUE(opened);
    const Listing list = fetchList(opened);
    ASSERT_GT(list.entries.size(), 2u);
    std::string listed;
    for (const FileEntry& e : list.entries)
      listed += std::to_string(e.index) + "\t" + utf16ToUtf8(entryName(e)) + "\t" + std::to_string(e.firstSize) + "\n";
    const auto l = run({"list", archive.string()});
    EXPECT_EQ(l.code, 0) << l.err;
    EXPECT_EQ(l.out, "index\tname\tsize\n" + listed);

    const fs::path all = dir.path() / (pluginName + "-all");
    const auto x = run({"extract", archive.string(), "-o", all.string()});
    EXPECT_EQ(x.code, 0) << x.err;
    auto tree = treeOf(all);
    // The manifest is plughost's own file, not a member. With it removed, equal counts mean that
    // no member was lost and nothing was added.
    EXPECT_EQ(tree.erase("manifest.json"), 1u);
    EXPECT_EQ(tree.size(), list.entries.size());
    for (const FileEntry& e : list.entries) {
      std::string name = utf16ToUtf8(entryName(e));
      std::replace(name.begin(), name.end(), '\\', '/');
      const Member m = fetchMember(opened, e.index);
      ASSERT_TRUE(tree.count(name)) << name;
      EXPECT_EQ(tree.at(name), std::string(m.bytes.begin(), m.bytes.end())) << name;
    }
    const fs::path some = dir.path() / (pluginName + "-some");
    const auto y = run({"extract", archive.string(), "-o", some.string(), "--match", "*GEMS*.dtx"});
    EXPECT_EQ(y.code, 0) << y.err;
    auto matched = treeOf(some);
    matched.erase("manifest.json");
    EXPECT_EQ(matched.size(), gems);
    // The pattern is in capitals and the names found hold "gems" in small letters, so matching
    // ignores case.
    for (const auto& [name, bytes] : matched) EXPECT_TRUE(name.ends_with(".dtx") && contains(name, "gems")) << name;
  }
  // --match in convert: only the bitmaps, also inside archives, which are always entered.
  const fs::path out = dir.path() / "bitmaps";
  const auto r = run({"convert", samples.string(), "-o", out.string(), "--match", "*.BMP"});
  for (const auto& [name, bytes] : treeOf(out))
    EXPECT_TRUE(name == "index.html" || name == "manifest.json" || contains(name, ".bmp")) << name;
  // The archive's own name does not match "*.BMP", yet the bitmap inside it is converted.
  EXPECT_TRUE(fs::exists(out / "packs/things.bin/sun.bmp.png"));
  EXPECT_TRUE(contains(r.out, "left out by --match: ")) << r.out;
}
#endif

// The failures are checked in both directions: each line on standard error must belong to a broken
// sample, and each file in the broken folder must have a line. The first check alone would pass if
// a broken file were converted without complaint.
TEST(Plughost, SamplesShowEveryFormatAndOneBrokenFileOfEachKind) {
  TempDir dir;
  const fs::path samples = dir.path() / "samples", out = dir.path() / "png";
  ASSERT_EQ(runRaw({"samples", samples.string()}).code, 0);
  const auto r = run({"convert", samples.string(), "-o", out.string()});
  EXPECT_EQ(r.code, 1);
  // Every failure comes from the broken folder, and every broken file is reported.
  // Every failure is a broken sample: a file in broken/ or a member named broken-*.
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.starts_with("failed: " + (samples / "broken/").string()) || contains(line, " member broken-"))
        << line;
  }
  size_t brokenFiles = 0;
  for (const auto& e : fs::directory_iterator(samples / "broken")) {
    ++brokenFiles;
    EXPECT_TRUE(contains(r.err, "failed: " + e.path().string())) << e.path();
  }
  EXPECT_GE(brokenFiles, 2u);
  // Every PNG decodes and is in the gallery.
  const std::string html = slurp(out / "index.html");
  size_t pngs = 0;
  for (const auto& [name, bytes] : treeOf(out)) {
    if (!name.ends_with(".png")) continue;
    // Thumbnails are still decoded and looked up in the gallery, but they stay out of this count
    // because the summary's "images" counts only the pictures themselves.
    if (!name.starts_with("thumbs/")) ++pngs;
    EXPECT_TRUE(readPng(out / name).has_value()) << name;
    // The path is percent-encoded first and HTML-escaped after that. The other way round, "&"
    // would become "&amp;" and then "%26amp;", which names a different file.
    EXPECT_TRUE(contains(html, "src=\"" + plughost::htmlEscape(plughost::urlPath(name)) + "\"")) << name;
  }
  EXPECT_TRUE(contains(r.out, "images: " + std::to_string(pngs) + ", ")) << r.out;
  // Every format is there.
  const std::vector<std::string> shown = {
    "sprites/walker.spr.0.png",
    "sprites/rings.spr.5.png",
    "sprites/checker.spr.2.png",
#if ORVA_WITH_DIBIMAGE
    "bitmaps/gradient.bmp.png",
    "bitmaps/target.bmp.png",
    "bitmaps/board-top-down.bmp.png",
#endif
#if ORVA_WITH_TILESHEET
    "sheets/atlas.dtx.zip.3.png",
    "sheets/pulse.dtx.5.png",
    "maps/valley.dmm.png",
#endif
#if ORVA_WITH_TILESHEET && ORVA_WITH_SPLITARCHIVE
    "data/TEX.DAT/ui/atlas.dtx.0.png",
    "data/TEX.DAT/fx/pulse.dtx.0.png",
    "data/TEX.DAT/hero/walk.dtx.3.png",
    "data/TEX.DAT/items/gems.dtx.0.png",
#endif
#if ORVA_WITH_FLATARCHIVE && ORVA_WITH_DIBIMAGE
    "packs/things.bin/sun.bmp.png",
    "packs/things.bin/moon.bmp.png",
    "packs/things.bin/blob.spr.4.png",
#endif
  };
  // The numbers also fix the frame counts within limits: rings.spr.5.png, with one digit, means at
  // least 6 and at most 10 frames.
  for (const auto& name : shown) EXPECT_TRUE(fs::is_regular_file(out / name)) << name;
  // No temporary file is left behind.
  for (const auto& e : fs::directory_iterator(out))
    EXPECT_FALSE(e.path().filename().string().starts_with(".plughost-tmp"));
}

}  // namespace
