// The content hash against values of the published algorithm, whole and
// fed in pieces of every awkward size (across the 32-byte stripes).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "content_hash.h"

namespace {

std::vector<uint8_t> pattern(size_t size, unsigned step, unsigned start) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * step + start) % 256);
  return bytes;
}

TEST(ContentHash, GivesTheAlgorithmsValuesWholeAndInPieces) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* hash;
  };
  const Case cases[] = {
      {{}, "ef46db3751d8e999"},
      {{'a', 'b', 'c'}, "44bc2cf5ad770999"},
      {pattern(100, 7, 3), "a61f8d4c170fe531"},
      {pattern(1037, 31, 11), "be2220c8b8873341"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plughost::keep::contentHash(c.bytes), c.hash);
    for (size_t piece : {1u, 5u, 31u, 33u, 64u}) {
      plughost::keep::ContentHash hash;
      for (size_t at = 0; at < c.bytes.size(); at += piece)
        hash.add(std::span(c.bytes).subspan(at, std::min(piece, c.bytes.size() - at)));
      EXPECT_EQ(hash.text(), c.hash) << c.bytes.size() << " bytes in pieces of " << piece;
    }
  }
}

}  // namespace
