// Writes .spr sprite files: "SP", the version pair of a layout, the frame
// count, [a header word,] the frame records, and the 1024-byte palette.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "byte_writer.h"

namespace plughost::writers {

enum class SpriteLayout { PlainShort, PlainLong, Coded };

struct SpriteFrame {
  int16_t width = 0;
  int16_t height = 0;
  Bytes indices;                       // width x height indices, top row first
  std::optional<Bytes> coded;          // Coded layout: these bytes as they stand instead of encoding indices
  std::optional<int16_t> codedLength;  // Coded layout: a length field that differs from the data
};

struct Sprite {
  SpriteLayout layout = SpriteLayout::PlainShort;
  std::vector<SpriteFrame> frames;
  std::optional<int16_t> frameCount;  // a count that differs from frames.size()
  int16_t headerWord = 0;
  std::array<std::array<uint8_t, 4>, 256> palette{};  // red, green, blue, unused
};

// Zero-run coding: a byte that is not 0 stands for itself; runs of 0 become
// 0 and a count (at most 255 a pair).
Bytes encodeZeroRuns(const Bytes& indices);

// One frame record as the layout stores it: width, height[, coded length],
// then the indices (zero-run coded in the Coded layout).
Bytes spriteFrameRecord(SpriteLayout layout, const SpriteFrame& frame);

Bytes writeSprite(const Sprite& sprite);

// A palette whose entry i is (i, 255 - i, i * 7, 0x40), easy to tell apart.
std::array<std::array<uint8_t, 4>, 256> testPalette();

}  // namespace plughost::writers
