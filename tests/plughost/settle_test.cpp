// The settling of bursts of saves, on a clock the test moves by hand.
#include "settle.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using plughost::watch::Settle;
using plughost::watch::Settled;
using plughost::watch::TimePoint;

std::vector<std::string> keysOf(const std::vector<Settled>& due) {
  std::vector<std::string> keys;
  for (const Settled& s : due) keys.push_back(s.key);
  return keys;
}

// Every event starts the time again: a burst of twenty saves 100 ms apart
// with a settle of 500 ms is due once, 500 ms after its last save, with
// every file of the key it touched.
TEST(WatchSettle, ABurstIsDueOnceWhenQuiet) {
  Settle settle(500ms);
  const TimePoint t0{};
  for (int i = 0; i < 20; ++i) {
    settle.changed("a.spr", i % 2 ? "a.spr.0.png" : "a.spr.1.png", t0 + i * 100ms);
    EXPECT_TRUE(settle.due(t0 + i * 100ms + 99ms).empty()) << i;
  }
  const TimePoint last = t0 + 1900ms;
  EXPECT_EQ(settle.next(), last + 500ms);
  EXPECT_TRUE(settle.due(last + 499ms).empty());
  const std::vector<Settled> due = settle.due(last + 500ms);
  ASSERT_EQ(keysOf(due), std::vector<std::string>{"a.spr"});
  EXPECT_EQ(due[0].paths, (std::set<std::string>{"a.spr.0.png", "a.spr.1.png"}));
  EXPECT_TRUE(settle.due(last + 10s).empty());
  EXPECT_FALSE(settle.next());
  EXPECT_FALSE(settle.waiting("a.spr"));
}

// Keys settle each on its own time; a key waited on again (a file still
// incomplete) keeps its files and is due one settle time later.
TEST(WatchSettle, KeysSettleApartAndComeBackWhenWaitedOn) {
  Settle settle(300ms);
  const TimePoint t0{};
  settle.changed("b.bmp", "b.bmp.png", t0);
  settle.changed("c.dmm", "c.dmm.png", t0 + 200ms);
  EXPECT_EQ(settle.next(), t0 + 300ms);
  const std::vector<Settled> first = settle.due(t0 + 300ms);
  ASSERT_EQ(keysOf(first), std::vector<std::string>{"b.bmp"});
  EXPECT_TRUE(settle.waiting("c.dmm"));
  settle.again(first[0], t0 + 300ms);
  EXPECT_EQ(keysOf(settle.due(t0 + 500ms)), std::vector<std::string>{"c.dmm"});
  const std::vector<Settled> again = settle.due(t0 + 600ms);
  ASSERT_EQ(keysOf(again), std::vector<std::string>{"b.bmp"});
  EXPECT_EQ(again[0].paths, std::set<std::string>{"b.bmp.png"});
}

}  // namespace
