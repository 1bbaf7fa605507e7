// What import admits to decoding: the budget its workers share (held
// within, served in order, never stuck, an impossible request refused at
// once), the bound a picture read back is held to, and a PNG read under both.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "decode_budget.h"
#include "file_output.h"
#include "png_encode.h"
#include "read_back.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using plughost::roundtrip::DecodeBudget;
using plughost::roundtrip::PictureBound;

// Runs work and waits for it at most limit: a budget that leaves its threads
// waiting for ever ends the test binary rather than hanging it.
template <class Work>
void endsWithin(std::chrono::seconds limit, Work&& work) {
  auto done = std::async(std::launch::async, std::forward<Work>(work));
  if (done.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "the budget's threads did not end within %lld s: a deadlock\n",
                 static_cast<long long>(limit.count()));
    std::_Exit(1);
  }
  done.get();
}

void waitFor(const std::function<bool()>& condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ASSERT_TRUE(condition());
}

// Threads take admissions of sizes up to the whole budget over and over: what
// is held at once never passes the budget, and every thread finishes. With
// every request the whole budget, every thread waits for the one holding it.
TEST(DecodeBudget, ThreadsStayWithinItAndAllFinish) {
  for (const bool wholeBudgetEach : {false, true}) {
    SCOPED_TRACE(wholeBudgetEach ? "each request the whole budget" : "requests of any size");
    DecodeBudget budget(1000);
    std::atomic<uint64_t> inUse{0}, most{0};
    endsWithin(std::chrono::seconds(60), [&] {
      std::vector<std::thread> threads;
      for (uint32_t t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
          std::mt19937 random(t);
          for (int k = 0; k < 300; ++k) {
            const uint64_t bytes = wholeBudgetEach ? 1000 : 1 + random() % 1000;
            const auto admitted = budget.admit(bytes);
            ASSERT_TRUE(admitted.has_value());
            const uint64_t now = inUse += bytes;
            for (uint64_t seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            std::this_thread::yield();
            inUse -= bytes;
          }
        });
      for (std::thread& t : threads) t.join();
    });
    EXPECT_LE(most.load(), 1000u);
    EXPECT_EQ(budget.held(), 0u);
    EXPECT_EQ(budget.waiting(), 0u);
  }
}

// Two requests that fit are held together; one that does not fit waits for
// what is held, and a smaller one behind it waits its turn though it would
// fit, so that a large request is never passed for ever.
TEST(DecodeBudget, WhatDoesNotFitWaitsAndRequestsAreServedInOrder) {
  DecodeBudget budget(100);
  std::optional<DecodeBudget::Admission> first = budget.admit(50);
  ASSERT_TRUE(first.has_value());
  {
    const auto beside = budget.admit(50);
    ASSERT_TRUE(beside.has_value());
    EXPECT_EQ(budget.held(), 100u);
  }
  std::atomic<bool> largeIn{false}, smallIn{false}, releaseLarge{false};
  std::thread large([&] {
    const auto admitted = budget.admit(100);
    largeIn = true;
    while (!releaseLarge) std::this_thread::yield();
  });
  waitFor([&] { return budget.waiting() == 1; });
  std::thread small([&] {
    const auto admitted = budget.admit(10);
    smallIn = true;
  });
  waitFor([&] { return budget.waiting() == 2; });
  EXPECT_FALSE(largeIn);
  EXPECT_FALSE(smallIn) << "admitted before the request ahead of it";
  first.reset();
  waitFor([&] { return largeIn.load(); });
  EXPECT_EQ(budget.held(), 100u);
  EXPECT_FALSE(smallIn);
  releaseLarge = true;
  waitFor([&] { return smallIn.load(); });
  large.join();
  small.join();
  EXPECT_EQ(budget.held(), 0u);
}

// A request larger than the budget could never be admitted: it is refused
// at once, even while the thread asking holds the whole budget itself.
TEST(DecodeBudget, ARequestLargerThanTheWholeBudgetIsRefusedAtOnce) {
  DecodeBudget budget(100);
  const auto all = budget.admit(100);
  ASSERT_TRUE(all.has_value());
  endsWithin(std::chrono::seconds(30), [&] { EXPECT_FALSE(budget.admit(101).has_value()); });
  EXPECT_EQ(budget.held(), 100u);
  EXPECT_EQ(budget.waiting(), 0u);
}

// The pixels a picture may have in place of an original: 16 times its own,
// at least 256 x 256, at most 4096 x 4096, and an original larger than that
// keeps its own.
TEST(ReadBack, APictureGrowsSixteenTimesFromAFloorToACap) {
  const struct {
    uint64_t original, largest;
  } cases[] = {
      {0, 65536},
      {16 * 24, 65536},
      {64 * 64, 65536},
      {100 * 100, 160000},
      {1024 * 1024, 4096 * 4096},
      {1025 * 1024, 4096 * 4096},
      {4096 * 4096, 4096 * 4096},
      {5000 * 5000, 5000 * 5000},
      {uint64_t{UINT32_MAX} * UINT32_MAX, uint64_t{UINT32_MAX} * UINT32_MAX},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plughost::roundtrip::largestPixels(c.original), c.largest) << c.original << " pixels";
}

// The format's rule comes first (a fixed rectangle, the largest side), then
// the growth; each refusal says the size it was given and the limit.
TEST(ReadBack, ABoundRefusesWithTheSizeAndTheLimit) {
  const plughost::rebuild::SizeRule sprite{plughost::rebuild::kSpriteSide, false};
  const struct {
    const char* name;
    PictureBound bound;
    uint32_t width, height;
    const char* refusal;  // empty: it fits
  } cases[] = {
      {"a sprite frame grown to the floor", {0, 16, 24, sprite}, 256, 256, ""},
      {"one row past the floor",
       {0, 16, 24, sprite},
       256,
       257,
       "the PNG is 256 x 257, more pixels than frame 0 may grow to: at most 65536 pixels (16 times its 16 x 24, at "
       "least 256 x 256, at most 4096 x 4096)"},
      {"16 times the pixels", {3, 100, 100, sprite}, 400, 400, ""},
      {"past 16 times", {3, 100, 100, sprite}, 401, 400, "at most 160000 pixels"},
      {"wider than a sprite's field", {0, 16, 24, sprite}, 32768, 2, "at most 32767 pixels a side, not 32768 x 2"},
      {"a kind-0 rectangle as it is", {1, 128, 128, plughost::rebuild::kAtlasRule}, 128, 128, ""},
      {"a kind-0 rectangle narrower",
       {1, 128, 128, plughost::rebuild::kAtlasRule},
       127,
       128,
       "frame 1 is a 128 x 128 rectangle of the sheet, which cannot change size; the edit is 127 x 128"},
      {"a sheet grown", {-1, 100, 100, {}}, 400, 400, ""},
      {"a sheet grown too far", {-1, 100, 100, {}}, 401, 400, "more pixels than the sheet may grow to"},
      {"a large original at its own size", {0, 5000, 5000, {}}, 5000, 5000, ""},
      {"a large original one row taller", {0, 5000, 5000, {}}, 5000, 5001, "(no more than its 5000 x 5000)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string refusal = plughost::roundtrip::boundRefusal(c.bound, c.width, c.height);
    if (std::string(c.refusal).empty())
      EXPECT_EQ(refusal, "");
    else
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
  }
}

// A PNG whose decoding takes more than the whole budget is refused, and one
// that fits is read and leaves nothing held; a link is never followed (a
// folder handed over could point at any picture of the machine), and a
// file that is not there is missing.
TEST(ReadBack, APngIsReadOnlyWithinTheBudgetAndNeverThroughALink) {
  TempDir dir;
  const uint32_t side = 600;
  const Bytes pixels(size_t{side} * side * 4, 0x80);
  const plughost::PixelView view{side, side, ColourType::Rgba, pixels.data(), nullptr};
  Bytes png;
  std::string error;
  ASSERT_TRUE(plughost::pictures::encodePng(view, {}, png, error)) << error;
  ASSERT_TRUE(plughost::writers::writeFileMakingFolders(dir.path() / "png/frame.png", png, error)) << error;
  ASSERT_TRUE(plughost::writers::writeFileMakingFolders(dir.path() / "elsewhere.png", png, error)) << error;
  fs::create_symlink(dir.path() / "elsewhere.png", dir.path() / "png/link.png");
  fs::create_directory_symlink(dir.path(), dir.path() / "png/up");
  const plughost::roundtrip::ConfinedFiles folder(dir.path() / "png");
  const PictureBound bound{0, side, side, {}};
  plughost::rebuild::RgbaImage picture;
  bool missing = true;
  DecodeBudget small(1 << 20);
  EXPECT_FALSE(plughost::roundtrip::readPicture(folder, "frame.png", bound, small, picture, missing, error));
  EXPECT_FALSE(missing);
  EXPECT_NE(error.find("more than the 1 MiB an import decodes at once"), std::string::npos) << error;
  DecodeBudget enough(8 << 20);
  ASSERT_TRUE(plughost::roundtrip::readPicture(folder, "frame.png", bound, enough, picture, missing, error)) << error;
  EXPECT_EQ(picture.width, side);
  EXPECT_EQ(picture.pixels, pixels);
  EXPECT_EQ(enough.held(), 0u);
  EXPECT_FALSE(plughost::roundtrip::readPicture(folder, "link.png", bound, enough, picture, missing, error));
  EXPECT_FALSE(missing);
  EXPECT_NE(error.find("a link, which is not followed"), std::string::npos) << error;
  for (const char* gone : {"gone.png", "up/elsewhere.png"}) {
    EXPECT_FALSE(plughost::roundtrip::readPicture(folder, gone, bound, enough, picture, missing, error));
    EXPECT_TRUE(missing) << gone;
  }
}

}  // namespace
