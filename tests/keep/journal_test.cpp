#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>

#include "journal.h"
#include "keep_fixtures.h"

namespace {

using namespace keeptest;
using namespace plughost::keep;

class Journal : public testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    tree_ = ConfinedTree::open(dir_.path(), ec);
    ASSERT_TRUE(tree_) << ec.message();
  }
  fs::path file() const { return dir_.path() / kJournalName; }
  // A failed open is only noted here and null is returned, so callers assert the pointer before
  // they append.
  std::unique_ptr<JournalWriter> writer(Replay& replay) {
    std::error_code ec;
    auto w = JournalWriter::open(*tree_, kJournalName, {}, replay, ec);
    EXPECT_TRUE(w) << ec.message();
    return w;
  }
  // A torn tail is not an error to replayJournal: the tests that cut or change the last record
  // come through here and expect no error code.
  Replay replayed() {
    Replay replay;
    EXPECT_FALSE(replayJournal(*tree_, kJournalName, replay));
    return replay;
  }

  TempDir dir_;
  // Declared after dir_ and so destroyed before it: the tree is let go before the folder it stands
  // on is removed.
  std::optional<ConfinedTree> tree_;
};

// The tests cut and change the last record, so that one carries facts and text. The Source text
// holds a NUL, hence its explicit length: 10 bytes, the NUL and 15 more make 26.
const std::vector<JournalRecord> kRecords = {
    {RecordKind::Run, "", {}, "convert --opaque"},
    {RecordKind::Placed, "sprites/walker.spr.0.png", {{0x801, 0, 123456789}, 4096, -5}, "{\"frame\":0}"},
    {RecordKind::Source, "/data/sprites/walker.spr", {}, std::string("kind image\0plugin palimage", 26)},
    {RecordKind::Placed,
     "sprites/walker.spr.1.png",
     {{0x801, 7, 123456790}, 5000, 1798292837123456789},
     "{\"frame\":1}"},
};

// What the background sync put on the disk is told after it: never more
// than was written or than durable() says, and, with a sync asked after
// every record, at last all of them (the twins of the output folder go by it).
TEST_F(Journal, EachBackgroundSyncTellsHowManyRecordsAreOnTheDisk) {
  Replay replay;
  std::error_code ec;
  auto w = JournalWriter::open(*tree_, kJournalName, SyncPolicy{.records = 1}, replay, ec);
  ASSERT_TRUE(w) << ec.message();
  std::mutex mutex;
  std::vector<uint64_t> told;
  bool ahead = false;
  JournalWriter* const self = w.get();  // w is null while reset() joins the thread
  w->whenDurable([&](uint64_t durable) {
    const bool early = durable > self->durable() || durable > self->written();
    std::lock_guard<std::mutex> lock(mutex);
    ahead = ahead || early;
    told.push_back(durable);
  });
  for (const JournalRecord& r : kRecords) ASSERT_FALSE(w->append(r));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const auto last = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return told.empty() ? uint64_t{0} : told.back();
  };
  while (last() < kRecords.size() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  w.reset();
  EXPECT_FALSE(ahead);
  ASSERT_FALSE(told.empty());
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_EQ(told.back(), kRecords.size());
}

TEST_F(Journal, ATornLastRecordIsDroppedAtEveryByteAndTheNextAppendFollowsTheWholeOnes) {
  {
    Replay replay;
    auto w = writer(replay);
    ASSERT_TRUE(w);
    for (const JournalRecord& r : kRecords) ASSERT_FALSE(w->append(r));
  }
  EXPECT_EQ(replayed().records, kRecords);
  const std::string whole = readText(file());
  // The last record's encoding ends the file, so taking its length from the file size gives the
  // offset where it starts.
  const size_t lastStart = whole.size() - encodeRecord(kRecords.back()).size();
  const std::vector<JournalRecord> before(kRecords.begin(), kRecords.end() - 1);
  const JournalRecord next{RecordKind::Removed, "sprites/old.png", {}, ""};
  // The first cut removes the last record entirely, with 0 torn bytes; the last cut leaves it one
  // byte short.
  for (size_t cut = lastStart; cut < whole.size(); ++cut) {
    writeText(file(), whole.substr(0, cut));
    Replay replay = replayed();
    EXPECT_EQ(replay.records, before) << "cut at " << cut;
    // Only the bytes after the last whole record count as torn: a cut at lastStart + 3 reports 3.
    EXPECT_EQ(replay.tornBytes, cut - lastStart);
    auto w = writer(replay);
    ASSERT_TRUE(w);
    ASSERT_FALSE(w->append(next));
    // Closes the writer before the file is read back and, in the next round, overwritten.
    w.reset();
    std::vector<JournalRecord> expected = before;
    expected.push_back(next);
    EXPECT_EQ(replayed().records, expected) << "appended after a cut at " << cut;
  }
}

TEST_F(Journal, AChangedByteInTheLastRecordIsNeverReadAsARecord) {
  std::string bytes(kJournalHead);
  for (const JournalRecord& r : kRecords) bytes += encodeRecord(r);
  const size_t lastStart = bytes.size() - encodeRecord(kRecords.back()).size();
  const std::vector<JournalRecord> before(kRecords.begin(), kRecords.end() - 1);
  for (size_t at = lastStart; at < bytes.size(); ++at) {
    // The lowest and the highest bit are flipped in turn, each in a fresh copy, so exactly one bit
    // differs from a good journal.
    for (const char flip : {'\x01', '\x80'}) {
      std::string changed = bytes;
      changed[at] ^= flip;
      writeText(file(), changed);
      EXPECT_EQ(replayed().records, before) << "byte " << at;
    }
  }
}

// A damaged byte anywhere in a record in the middle (its length, its
// checksum, its payload) costs that record alone: the replay finds the next
// one, and an append follows the last.
TEST_F(Journal, AChangedByteInAMiddleRecordCostsOnlyThatRecord) {
  std::string bytes(kJournalHead);
  for (const JournalRecord& r : kRecords) bytes += encodeRecord(r);
  const size_t start = kJournalHead.size() + encodeRecord(kRecords[0]).size();
  const size_t end = start + encodeRecord(kRecords[1]).size();
  std::vector<JournalRecord> rest = kRecords;
  rest.erase(rest.begin() + 1);
  for (size_t at = start; at < end; ++at) {
    for (const char flip : {'\x01', '\x80'}) {
      std::string changed = bytes;
      changed[at] ^= flip;
      writeText(file(), changed);
      const Replay replay = replayed();
      EXPECT_EQ(replay.records, rest) << "byte " << at;
      EXPECT_EQ(replay.skippedBytes, end - start) << "byte " << at;
      EXPECT_EQ(replay.tornBytes, 0u) << "byte " << at;
    }
  }
  Replay replay;
  auto w = writer(replay);
  ASSERT_TRUE(w);
  const JournalRecord next{RecordKind::Removed, "sprites/old.png", {}, ""};
  ASSERT_FALSE(w->append(next));
  w.reset();
  rest.push_back(next);
  EXPECT_EQ(replayed().records, rest);
}

// What a write cut short by a full disk leaves while other threads append:
// a first part of a record, followed by whole ones. The part costs only
// that record, at every length, and those after it are read.
TEST_F(Journal, APartOfARecordBeforeWholeOnesCostsOnlyThatRecord) {
  const std::string cutShort = encodeRecord(kRecords[1]);
  std::vector<JournalRecord> rest = kRecords;
  rest.erase(rest.begin() + 1);
  for (size_t part = 1; part < cutShort.size(); ++part) {
    std::string bytes(kJournalHead);
    bytes += encodeRecord(kRecords[0]) + cutShort.substr(0, part);
    for (size_t i = 2; i < kRecords.size(); ++i) bytes += encodeRecord(kRecords[i]);
    writeText(file(), bytes);
    const Replay replay = replayed();
    EXPECT_EQ(replay.records, rest) << "part of " << part;
    EXPECT_EQ(replay.skippedBytes, part) << "part of " << part;
    EXPECT_EQ(replay.tornBytes, 0u) << "part of " << part;
  }
}

// Bytes shaped like a record of 1 MiB at every 64th offset, none with a
// checksum that holds: looking for the next record past them is bounded,
// not a checksum of a megabyte at each of them (half a minute and more).
TEST_F(Journal, AHostileRunOfRecordShapedBytesIsPassedOverInBoundedTime) {
  std::string bytes(kJournalHead);
  bytes += encodeRecord(kRecords[0]);
  const size_t garbage = 8u << 20, length = 1u << 20;
  std::string tail(garbage, 'x');
  const auto putU32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) tail[at + i] = static_cast<char>(v >> (8 * i));
  };
  for (size_t at = 0; at + 64 <= garbage; at += 64) {
    putU32(at, static_cast<uint32_t>(length));  // the length; the checksum stays "xxxx"
    tail[at + 8] = static_cast<char>(RecordKind::Placed);
    putU32(at + 9, 0);                                   // an empty path
    putU32(at + 9 + 4 + 40, uint32_t(length - 1 - 48));  // a body that fills the rest
  }
  bytes += tail;
  writeText(file(), bytes);
  const std::clock_t start = std::clock();
  const Replay replay = replayed();
  const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
  EXPECT_EQ(replay.records, std::vector<JournalRecord>{kRecords[0]});
  EXPECT_EQ(replay.tornBytes, garbage);
  EXPECT_LT(seconds, 2.0);
}

TEST_F(Journal, AFileThatIsNoJournalIsRefusedAndLeftAlone) {
  writeText(file(), "{\"manifest\": 1}");
  Replay replay;
  EXPECT_EQ(replayJournal(*tree_, kJournalName, replay), std::errc::illegal_byte_sequence);
  std::error_code ec;
  EXPECT_FALSE(JournalWriter::open(*tree_, kJournalName, {}, replay, ec));
  // Unchanged content shows that neither the replay nor the refused open truncated the file or
  // wrote a head into it.
  EXPECT_EQ(readText(file()), "{\"manifest\": 1}");

  // A head cut short by a crash: nothing was recorded, and the journal starts again.
  writeText(file(), std::string(kJournalHead.substr(0, 3)));
  EXPECT_TRUE(replayed().records.empty());
  auto w = writer(replay);
  ASSERT_TRUE(w);
  ASSERT_FALSE(w->append(kRecords[0]));
  w.reset();
  EXPECT_EQ(replayed().records, std::vector<JournalRecord>{kRecords[0]});
  // The three bytes left of the head must have become a whole head, or the new record would follow
  // a broken one.
  EXPECT_TRUE(readText(file()).starts_with(kJournalHead));
}

// Appends at the same time go out together: each must be written once,
// whole, and be in the file by the time its append returns.
TEST_F(Journal, RecordsFromManyThreadsAreAllWhole) {
  constexpr int kThreads = 8, kEach = 500;
  std::atomic<int> failed{0}, missing{0};
  {
    Replay replay;
    auto w = writer(replay);
    ASSERT_TRUE(w);
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it; the rest is shared by reference
    // and outlives the threads, which are joined inside this block.
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          const std::string path = "t" + std::to_string(t) + "/" + std::to_string(i) + ".png";
          if (w->append({RecordKind::Placed, path, {}, "x"})) ++failed;
          // Read back through another handle now and then: the system has it.
          if (i % 100 == 99 && readText(file()).find(path) == std::string::npos) ++missing;
        }
      });
    for (std::thread& t : threads) t.join();
  }
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(missing, 0);
  const Replay replay = replayed();
  // The record count alone would miss a lost record made up for by a duplicate. With 8 * 500 =
  // 4000 records and 4000 distinct paths, none is lost or doubled.
  std::set<std::string> paths;
  for (const JournalRecord& r : replay.records) paths.insert(r.path);
  EXPECT_EQ(replay.records.size(), size_t{kThreads * kEach});
  EXPECT_EQ(paths.size(), size_t{kThreads * kEach});
  EXPECT_EQ(replay.tornBytes, 0u);
}

// A file placed as the output stage places one: written under a temp name,
// recorded with its identity, then moved to its name.
void place(const ConfinedTree& tree, JournalWriter& journal, const std::string& path, const std::string& text) {
  std::error_code ec;
  FileStream temp = tree.createFile("t.part", ec);
  ASSERT_TRUE(temp) << ec.message();
  std::fwrite(text.data(), 1, text.size(), temp.get());
  // Closing writes out the buffered bytes, so the facts taken next describe the finished file.
  ASSERT_TRUE(temp.close());
  const auto facts = tree.facts("t.part");
  ASSERT_TRUE(facts);
  // Recorded before the move: a run that stops in between leaves a record without a file, which
  // filesStillOurs drops, and not a file that no record knows.
  ASSERT_FALSE(journal.append({RecordKind::Placed, path, *facts, ""}));
  ASSERT_FALSE(tree.moveNoReplace("t.part", path));
}

TEST_F(Journal, AFileCountsAsOursOnlyWhileItIsTheFileThatWasPlaced) {
  {
    Replay replay;
    auto w = writer(replay);
    ASSERT_TRUE(w);
    for (const char* name :
         {"ours.png", "replaced.png", "removed.png", "gone.png", "resized.png", "cut.png", "trimmed.png"})
      place(*tree_, *w, name, "picture");
    // Someone else's of the same size, saved over it the way editors save.
    writeText(dir_.path() / "other.tmp", "picture");
    fs::rename(dir_.path() / "other.tmp", dir_.path() / "replaced.png");
    ASSERT_FALSE(w->append({RecordKind::Removed, "removed.png", {}, ""}));
    fs::remove(dir_.path() / "gone.png");
    writeText(dir_.path() / "resized.png", "a longer picture");  // written over in place
    // Shorter with the time it was written at, as a power cut leaves it; and shorter later, by someone.
    for (const auto& [name, later] : {std::pair{"cut.png", 0}, std::pair{"trimmed.png", 1}}) {
      const auto written = fs::last_write_time(dir_.path() / name);
      fs::resize_file(dir_.path() / name, 3);
      fs::last_write_time(dir_.path() / name, written + std::chrono::seconds(later));
    }
    const auto facts = tree_->facts("ours.png");
    ASSERT_TRUE(facts);
    ASSERT_FALSE(w->append({RecordKind::Placed, "../ours.png", *facts, ""}));  // a hostile record
  }
  const std::vector<FileStillOurs> ours = filesStillOurs(*tree_, replayed().records);
  ASSERT_EQ(ours.size(), 2u);
  EXPECT_EQ(ours[0].record.path, "cut.png");
  EXPECT_FALSE(ours[0].whole());
  EXPECT_EQ(ours[0].now.size, 3u);
  EXPECT_EQ(ours[1].record.path, "ours.png");
  EXPECT_TRUE(ours[1].whole());
}

}  // namespace
