/*
 * Runs file operations of a ConfinedTree opened on out and checks that the neighbouring folder
 * victim stays as it was. The fixture builds both folders in a TempDir, opens the tree and records
 * victim in before_, and expectVictimWhole compares against that record. The first test takes a
 * file through creation, moves, listing and removal. The others plant links or spell paths that
 * lead out of the root, and one of them runs a table of operations over such paths. Link cases are
 * skipped where links cannot be made.
 */
#include <functional>

#include "keep_fixtures.h"

namespace {

using namespace keeptest;
using plughost::keep::ConfinedTree;
using plughost::keep::EntryKind;
using plughost::keep::FileStream;
using plughost::keep::TreeEntry;

// An output folder "out" and a victim folder beside it.
class Confined : public testing::Test {
 protected:
  void SetUp() override {
    writeText(victim() / "sprites" / "a.png", "victim's picture");
    writeText(victim() / "keep.txt", "victim's text");
    std::error_code ec;
    tree_ = ConfinedTree::open(out(), ec);
    // A fatal failure in SetUp keeps the test body from running, so the tests may dereference
    // tree_ without checking it.
    ASSERT_TRUE(tree_) << ec.message();
    writeText(out() / "mine.txt", "ours");
    // Taken once victim is complete and before the test body runs, so a later difference comes
    // from the test itself.
    before_ = snapshot(victim());
  }
  void TearDown() override {
    // The tree is destroyed before the planted links are cleared, and dir_, a member, outlives
    // both steps.
    tree_.reset();
    clearPlanted(out());
  }
  fs::path out() const { return dir_.path() / "out"; }
  fs::path victim() const { return dir_.path() / "victim"; }
  // Map equality fails on an added or missing key as well as on a changed value.
  void expectVictimWhole() const { EXPECT_EQ(snapshot(victim()), before_); }

  TempDir dir_;
  std::optional<ConfinedTree> tree_;
  std::map<std::string, std::string> before_;
};

bool writeAll(const FileStream& file, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
}

TEST_F(Confined, WritesMovesListsAndRemovesBelowTheRoot) {
  const ConfinedTree& t = *tree_;
  // These calls return a std::error_code, which is false on success, so ASSERT_FALSE here means
  // that the call must succeed.
  ASSERT_FALSE(t.makeFolders("tmp/w0"));
  ASSERT_FALSE(t.makeFolders("a/b"));
  std::error_code ec;
  FileStream part = t.createFile("tmp/w0/1.part", ec);
  ASSERT_TRUE(part) << ec.message();
  ASSERT_TRUE(writeAll(part, "png bytes"));
  // fwrite may leave bytes in the buffer, so the file is closed before its size is read: "png
  // bytes" must then count 9.
  ASSERT_TRUE(part.close());
  // Creation is exclusive: a second call on a taken name yields no stream and reports file_exists.
  EXPECT_EQ(t.createFile("tmp/w0/1.part", ec).get(), nullptr);
  EXPECT_EQ(ec, std::errc::file_exists);

  const auto written = t.facts("tmp/w0/1.part");
  ASSERT_TRUE(written);
  EXPECT_EQ(written->size, 9u);
  ASSERT_FALSE(t.moveNoReplace("tmp/w0/1.part", "a/b/f.png"));
  EXPECT_EQ(t.kind("tmp/w0/1.part"), EntryKind::Missing);
  const auto placed = t.facts("a/b/f.png");
  ASSERT_TRUE(placed);
  // An equal identity before and after shows that the move renamed the file and did not copy it to
  // a new one.
  EXPECT_EQ(placed->identity, written->identity);  // what the journal relies on
  EXPECT_EQ(readText(out() / "a" / "b" / "f.png"), "png bytes");

  writeText(out() / "tmp" / "w0" / "2.part", "other");
  // A refused move must leave both sides alone: the target keeps its bytes, and the source is
  // still there for moveReplace below.
  EXPECT_EQ(t.moveNoReplace("tmp/w0/2.part", "a/b/f.png"), std::errc::file_exists);
  EXPECT_EQ(readText(out() / "a" / "b" / "f.png"), "png bytes");
  ASSERT_FALSE(t.moveReplace("tmp/w0/2.part", "a/b/f.png"));
  EXPECT_EQ(readText(out() / "a" / "b" / "f.png"), "other");

  std::vector<TreeEntry> entries;
  ASSERT_FALSE(t.list("a", entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "b");
  EXPECT_EQ(entries[0].kind, EntryKind::Folder);
  // Emptied so that the count below holds whether list appends or overwrites.
  entries.clear();
  ASSERT_FALSE(t.list("", entries));
  EXPECT_EQ(entries.size(), 3u);  // mine.txt, tmp, a

  // removeFile does not take folders, not even on the way to removing a tree; that is left to
  // removeTree.
  EXPECT_EQ(t.removeFile("a"), std::errc::is_a_directory);
  EXPECT_EQ(t.removeTree("a"), std::error_code());
  EXPECT_EQ(t.kind("a"), EntryKind::Missing);
  EXPECT_EQ(t.removeTree("a"), std::error_code());  // already gone: no error
  // Made again where the removed tree was: a new folder, not the one entered before.
  ASSERT_FALSE(t.makeFolders("a/b"));
  ASSERT_TRUE(t.createFile("a/b/again.png", ec)) << ec.message();
  EXPECT_TRUE(fs::exists(out() / "a" / "b" / "again.png"));
  ASSERT_FALSE(t.removeTree("a"));
  EXPECT_EQ(t.kind("mine.txt"), EntryKind::File);
  // mine.txt is a file, so nothing can lie below it. That is told apart from Missing, where the
  // name is merely free.
  EXPECT_EQ(t.kind("mine.txt/x"), EntryKind::Unreachable);
}

using Operation = std::function<std::error_code(const ConfinedTree&, const std::string&)>;

std::error_code openError(FileStream file, std::error_code ec) {
  return file ? std::make_error_code(std::errc::operation_not_permitted) : ec;  // opened: the test fails
}

// Every operation the tree offers, on one path.
const std::vector<std::pair<const char*, Operation>>& operations() {
  // Built once and returned by reference. moveNoReplace gets a derived name, such as
  // "sprites/a.png.m", so that an occupied target cannot be the reason for its refusal.
  static const std::vector<std::pair<const char*, Operation>> all = {
      {"removeFile", [](const ConfinedTree& t, const std::string& p) { return t.removeFile(p); }},
      {"removeTree", [](const ConfinedTree& t, const std::string& p) { return t.removeTree(p); }},
      {"makeFolders", [](const ConfinedTree& t, const std::string& p) { return t.makeFolders(p + "/deeper"); }},
      {"createFile",
       [](const ConfinedTree& t, const std::string& p) {
         std::error_code ec;
         return openError(t.createFile(p + ".new", ec), ec);
       }},
      {"openRead",
       [](const ConfinedTree& t, const std::string& p) {
         std::error_code ec;
         return openError(t.openRead(p, ec), ec);
       }},
      {"openUpdate",
       [](const ConfinedTree& t, const std::string& p) {
         std::error_code ec;
         return openError(t.openUpdate(p, ec), ec);
       }},
      {"moveNoReplace",
       [](const ConfinedTree& t, const std::string& p) { return t.moveNoReplace("mine.txt", p + ".m"); }},
      {"moveReplace", [](const ConfinedTree& t, const std::string& p) { return t.moveReplace("mine.txt", p); }},
      {"list",
       [](const ConfinedTree& t, const std::string& p) {
         std::vector<TreeEntry> entries;
         return t.list(p, entries);
       }},
  };
  return all;
}

TEST_F(Confined, RefusesEveryPathThroughALinkOrOutOfTheRoot) {
  const std::string victimText = victim().generic_string();
  // Worked by text from out, "a/../../victim/keep.txt" goes into a, back to out, up to the shared
  // parent and down into victim.
  const struct {
    const char* what;
    std::string path;
    bool needsLinks;
  } cases[] = {
      {"a folder replaced by a link", "sprites/a.png", true},
      {"a link in the middle", "deep/mid/sprites/a.png", true},
      {"a step back out of a link", "sprites/../keep.txt", true},
      {"a parent step", "../victim/keep.txt", false},
      {"an absolute path", victimText + "/keep.txt", false},
      {"steps back up", "a/../../victim/keep.txt", false},
      {"a drive", "C:/victim/keep.txt", false},
  };
  // deep is a real folder, so the link mid sits in the middle of the path:
  // "deep/mid/sprites/a.png" would land on victim's own sprites/a.png.
  fs::create_directories(out() / "deep");
  const bool links = plantLink(victim(), out() / "sprites") && plantLink(victim(), out() / "deep" / "mid");
  for (const auto& c : cases) {
    if (c.needsLinks && !links) continue;
    for (const auto& [name, operation] : operations()) {
      EXPECT_TRUE(operation(*tree_, c.path)) << c.what << ": " << name << " went through";
      // Checked after each operation and not once at the end, so that a change shows up beside the
      // call that made it.
      expectVictimWhole();
    }
  }
  // mine.txt is the source of both moves, so it would be gone if one had gone through.
  EXPECT_TRUE(fs::exists(out() / "mine.txt"));
  // GTEST_SKIP returns from the test, so it stands last, after the cases that need no links have
  // run.
  if (!links) GTEST_SKIP() << "no symbolic links here: only the text cases ran";
}

TEST_F(Confined, ALinkAsTheLastPartIsHandledAsTheLinkItself) {
  if (!plantLink(victim() / "keep.txt", out() / "last") || !plantLink(victim(), out() / "folder"))
    GTEST_SKIP() << "no symbolic links here";
  const ConfinedTree& t = *tree_;
  EXPECT_EQ(t.kind("last"), EntryKind::Link);
  EXPECT_EQ(t.kind("folder"), EntryKind::Link);
  EXPECT_FALSE(t.facts("last"));
  for (const char* opener : {"openRead", "openUpdate", "list"}) {
    for (const auto& [name, operation] : operations())
      if (std::string(name) == opener) {
        EXPECT_TRUE(operation(t, "last")) << name;
      }
  }
  std::error_code ec;
  EXPECT_FALSE(t.createFile("last", ec)) << "a new file never opens a link";
  // A link occupies its name like a file does, so the move that must not replace stops there.
  EXPECT_EQ(t.moveNoReplace("mine.txt", "last"), std::errc::file_exists);
  expectVictimWhole();

  // Removal takes the link, never what it leads to; a link the system
  // follows unannounced cannot be taken alone, and stays.
  const EntryKind after = linksShowAsLinks() ? EntryKind::Missing : EntryKind::Link;
  // Negating the error code gives true on success, so removal must succeed exactly where links
  // show as links.
  EXPECT_EQ(!t.removeTree("folder"), linksShowAsLinks());
  EXPECT_EQ(!t.removeFile("last"), linksShowAsLinks());
  EXPECT_EQ(t.kind("last"), after);
  EXPECT_EQ(t.kind("folder"), after);
  expectVictimWhole();
}

TEST_F(Confined, RemovingATreeRemovesTheLinksInItAndNotTheirTargets) {
  writeText(out() / "old" / "sub" / "f.png", "ours");
  if (!plantLink(victim(), out() / "old" / "sub" / "into-victim") ||
      !plantLink(victim() / "keep.txt", out() / "old" / "to-file"))
    GTEST_SKIP() << "no symbolic links here";
  EXPECT_EQ(!tree_->removeTree("old"), linksShowAsLinks());
  // symlink_status looks at the entry itself without following it. Where a link cannot be removed,
  // old has to stay as its parent.
  EXPECT_EQ(fs::exists(fs::symlink_status(out() / "old")), !linksShowAsLinks());
  // Expected on every system: a link that has to stay must not keep the ordinary file beside it
  // from being removed.
  EXPECT_FALSE(fs::exists(out() / "old" / "sub" / "f.png"));
  expectVictimWhole();
}

TEST_F(Confined, UpdatesNoFileThatHasOtherHardLinks) {
  std::error_code ec;
  // A hard link is a second name for the same file and not a link entry, so a write through "hard"
  // would change victim's keep.txt.
  fs::create_hard_link(victim() / "keep.txt", out() / "hard", ec);
  if (ec) GTEST_SKIP() << "no hard links here";
  EXPECT_FALSE(tree_->openUpdate("hard", ec));
  EXPECT_EQ(ec, std::errc::too_many_links);
  expectVictimWhole();
}

}  // namespace
