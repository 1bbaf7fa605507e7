#include <gtest/gtest.h>

#include "sprite_writer.h"
#include "test_support.h"

namespace {

const Plugin& palimage() { return plugin("palimage"); }

TEST(Palimage, Smoke) {
  writers::Sprite s;
  s.frames.push_back({2, 1, {1, 2}, {}, {}});
  s.palette = writers::testPalette();
  const auto bytes = writers::writeSprite(s);
  auto opened = openMemory(palimage(), u"\\x\\a.spr", bytes);
  ASSERT_EQ(opened.code, ResultCode::Ok);
  auto image = fetchImage(opened, 0);
  ASSERT_EQ(image.code, ResultCode::Ok);
  EXPECT_EQ(image.pixels, (Bytes{1, 2}));
}

}  // namespace
