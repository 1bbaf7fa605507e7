// The output folder's journal over several runs and its compact form: the
// rewritten journal rebuilds the same manifest and the same files of ours,
// a copy of the folder is still told from the folder, and a rewrite cut
// short leaves the journal as it was.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "journal_rewrite.h"
#include "output_journal.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace plughost;

std::string textOf(const Manifest& m) {
  std::vector<std::string> sources;
  for (const SourceRecord& s : m.sources) sources.push_back(sourceJson(s));
  return manifestJson(m, sources);
}

class JournalRuns : public testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    tree_ = keep::ConfinedTree::open(dir_.path(), ec);
    ASSERT_TRUE(tree_) << ec.message();
  }

  // A file written as the output stage writes one: a temp file, recorded
  // under key, then moved into place. killed: the run dies between the two.
  // users: placed as the user's (an edit carried in), recorded as edited.
  void place(OutputJournal& journal, const std::string& key, const std::string& path, const std::string& text,
             bool killed = false, bool users = false) {
    std::error_code ec;
    keep::FileStream temp = tree_->createFile("t.part", ec);
    ASSERT_TRUE(temp) << ec.message();
    std::fwrite(text.data(), 1, text.size(), temp.get());
    ASSERT_TRUE(temp.close());
    const auto facts = tree_->facts("t.part");
    ASSERT_TRUE(facts);
    OutputRecord output{.path = path, .role = key.empty() ? OutputRole::Gallery : OutputRole::Frame};
    output.bytes = text.size();
    output.edited = users;
    ASSERT_FALSE(journal.placed(key, output, *facts));
    if (killed) {
      tree_->removeFile("t.part");
      return;
    }
    ASSERT_FALSE(tree_->moveReplace("t.part", path));
    if (!users) journal.moved(path, *facts);
  }
  void completed(OutputJournal& journal, const std::string& key, std::vector<std::string> paths) {
    SourceRecord s{.path = key, .kind = SourceKind::Image, .plugin = "palimage", .stem = key.substr(1)};
    s.complete = true;
    for (const std::string& p : paths) s.outputs.push_back({.path = p, .bytes = 1});
    ASSERT_FALSE(journal.completed(key, sourceJson(s)));
  }
  static Manifest header(const std::string& settings) {
    return {.command = Command::Convert, .settings = settings, .gallery = "index.html"};
  }

  // Runs of every kind into the folder: sources done and redone, a file
  // removed, one replaced by someone else, a run killed between a record
  // and its move, and a run with other settings.
  void history() {
    for (int run = 0; run < 5; ++run) {
      OutputJournal journal(*tree_);
      ASSERT_FALSE(journal.run(header(run < 4 ? "plain" : "--opaque")));
      place(journal, "/in/a", "a.0.png", "a0 of run " + std::to_string(run));
      place(journal, "/in/a", "a.1.png", "a1 of run " + std::to_string(run));
      if (run < 4) completed(journal, "/in/a", {"a.0.png", "a.1.png"});
      if (run == 0) {
        place(journal, "/in/b", "b.png", "b");
        completed(journal, "/in/b", {"b.png"});
        place(journal, "/in/c", "c.png", "c");
        completed(journal, "/in/c", {"c.png"});
        place(journal, "/in/d", "d.png", "d");
        completed(journal, "/in/d", {"d.png"});
      }
      if (run == 2) {
        ASSERT_TRUE(journal.removeOurs("d.png"));
      }
      if (run == 3) place(journal, "/in/b", "b.png", "b again", true);
      place(journal, "", "index.html", "gallery of run " + std::to_string(run));
    }
    std::ofstream(dir_.path() / "c.png", std::ios::binary) << "someone else's";
  }

  // What a run starting now learns from the journal.
  struct Learned {
    bool hadRecords = false;
    std::string manifest;
    std::vector<std::string> ours;
  };
  Learned learn() {
    OutputJournal journal(*tree_);
    Learned l{journal.hasRecords(), textOf(journal.rebuilt()), {}};
    for (const char* p : {"a.0.png", "a.1.png", "b.png", "c.png", "d.png", "index.html"})
      if (journal.ours(p)) l.ours.push_back(p);
    return l;
  }
  uint64_t journalSize() const { return fs::file_size(dir_.path() / keep::kJournalName); }

  TempDir dir_;
  std::optional<keep::ConfinedTree> tree_;
};

// A file placed as the user's by a run killed before its source was
// complete: the next run learns it under its source as the user's edit, and
// it is never ours (not written over, not removed as an orphan, nor taken
// back as an unrecorded twin), while the files of ours beside it stay ours.
TEST_F(JournalRuns, AFilePlacedAsTheUsersIsKnownUnderItsSourceAndNeverOurs) {
  {
    OutputJournal journal(*tree_);
    ASSERT_FALSE(journal.run(header("plain")));
    place(journal, "/in/a", "a.0.png", "a0");
    place(journal, "/in/a", "a.1.png", "the carried edit", false, true);
  }
  const auto carried = tree_->facts("a.1.png");
  ASSERT_TRUE(carried);
  OutputJournal journal(*tree_);
  EXPECT_TRUE(journal.ours("a.0.png"));
  EXPECT_FALSE(journal.ours("a.1.png"));
  EXPECT_FALSE(journal.stands("a.1.png"));
  ASSERT_EQ(journal.rebuilt().sources.size(), 1u);
  const SourceRecord& a = journal.rebuilt().sources[0];
  EXPECT_FALSE(a.complete);
  ASSERT_EQ(a.outputs.size(), 2u);
  EXPECT_EQ(a.outputs[1].path, "a.1.png");
  EXPECT_TRUE(a.outputs[1].edited);
  EXPECT_TRUE(journal.unknown({carried->identity}).empty());
  EXPECT_FALSE(journal.removeOurs("a.1.png"));
  OutputJournal again(*tree_);
  again.removeOrphans();
  std::ifstream kept(dir_.path() / "a.1.png", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the carried edit");
}

TEST_F(JournalRuns, TheCompactJournalRebuildsTheSameManifestAndFilesOfOurs) {
  history();
  const Learned before = learn();
  ASSERT_TRUE(before.hadRecords);
  EXPECT_EQ(before.ours, (std::vector<std::string>{"a.0.png", "a.1.png", "b.png", "index.html"}));
  // A new file left by a rewrite that a crash cut short is no obstacle.
  std::ofstream(dir_.path() / ".plughost-journal.new", std::ios::binary) << "PHJRNL\r";
  const uint64_t longSize = journalSize();
  {
    OutputJournal journal(*tree_);
    EXPECT_TRUE(journal.compact());
    // The writer appends to the new journal.
    place(journal, "/in/e", "e.png", "e");
    completed(journal, "/in/e", {"e.png"});
  }
  EXPECT_FALSE(fs::exists(dir_.path() / ".plughost-journal.new"));
  EXPECT_LT(journalSize(), longSize / 2);
  Learned after = learn();
  EXPECT_TRUE(after.hadRecords) << "the folder is not taken for a copy of itself";
  EXPECT_EQ(after.ours, before.ours);
  OutputJournal journal(*tree_);
  ASSERT_EQ(journal.rebuilt().sources.size(), 5u);
  EXPECT_EQ(journal.rebuilt().sources.back().path, "/in/e");
  // Without the source appended after the rewrite, the manifest is the one the long journal gave.
  Manifest rebuilt = journal.rebuilt();
  rebuilt.sources.pop_back();
  EXPECT_EQ(textOf(rebuilt), before.manifest);
  EXPECT_FALSE(journal.compact()) << "a compact journal is not rewritten again";
}

TEST_F(JournalRuns, ACopyOfACompactedFolderIsStillBegunAnew) {
  history();
  {
    OutputJournal journal(*tree_);
    ASSERT_TRUE(journal.compact());
  }
  const fs::path copy = dir_.path().parent_path() / (dir_.path().filename().string() + "-copy");
  fs::copy(dir_.path(), copy, fs::copy_options::recursive);
  std::error_code ec;
  std::optional<keep::ConfinedTree> copied = keep::ConfinedTree::open(copy, ec);
  ASSERT_TRUE(copied) << ec.message();
  {
    OutputJournal journal(*copied);
    EXPECT_FALSE(journal.hasRecords());
    EXPECT_FALSE(journal.ours("a.0.png"));
  }
  copied.reset();
  fs::remove_all(copy);
}

TEST_F(JournalRuns, AJournalOfOneRunIsLeftAsItIs) {
  {
    OutputJournal journal(*tree_);
    ASSERT_FALSE(journal.run(header("plain")));
    place(journal, "/in/a", "a.0.png", "a");
    completed(journal, "/in/a", {"a.0.png"});
    EXPECT_FALSE(journal.compact());
  }
  // A rewrite that never reached its move: the journal as it was, the new file gone.
  const std::string bytes = [&] {
    std::ifstream in(dir_.path() / keep::kJournalName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  {
    std::error_code ec;
    std::optional<keep::JournalRewrite> rewrite = keep::JournalRewrite::begin(*tree_, keep::kJournalName, ec);
    ASSERT_TRUE(rewrite) << ec.message();
    ASSERT_FALSE(rewrite->append({keep::RecordKind::Removed, "a.0.png", {}, ""}));
  }
  EXPECT_FALSE(fs::exists(dir_.path() / ".plughost-journal.new"));
  const Learned l = learn();
  EXPECT_TRUE(l.hadRecords);
  EXPECT_EQ(l.ours, std::vector<std::string>{"a.0.png"});
}

// An archive of many members gets a Placed record per file under one
// source: the replay takes each in constant time, so eight times the records
// take about eight times the processor time, not sixty-four.
TEST_F(JournalRuns, ManyFilesOfOneSourceAreReplayedInLinearTime) {
  const auto replayTime = [&](int files) {
    fs::remove(dir_.path() / keep::kJournalName);
    {
      OutputJournal journal(*tree_);
      EXPECT_FALSE(journal.run(header("plain")));
      std::vector<std::string> paths;
      for (int i = 0; i < files; ++i) {
        const std::string path = "pack.bin/same~" + std::to_string(i + 1) + ".png";
        EXPECT_FALSE(journal.placed("/in/pack.bin", {.path = path, .bytes = 1}, {{1, 0, uint64_t(i) + 10}, 1, 1}));
        paths.push_back(path);
      }
      completed(journal, "/in/pack.bin", paths);
    }
    const std::clock_t start = std::clock();
    OutputJournal journal(*tree_);
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_EQ(journal.rebuilt().sources.at(0).outputs.size(), size_t(files));
    return seconds;
  };
  const double small = replayTime(6000), large = replayTime(48000);
  EXPECT_LT(large, 20 * small + 0.05) << "6,000 files " << small << " s, 48,000 files " << large << " s";
}

}  // namespace
