/*
 * Assembles a sprite file front to back, with the layout deciding the version pair, the header
 * word and whether each frame's indices are zero-run coded.
 */
#include "sprite_writer.h"

namespace plughost::writers {

Bytes encodeZeroRuns(const Bytes& indices) {
  Bytes out;
  for (size_t i = 0; i < indices.size();) {
    if (indices[i] != 0) {
      out.push_back(indices[i++]);
      continue;
    }
    size_t run = 0;
    // The count must fit one byte, so a longer run is split by the outer loop: 300 zeros become 0,
    // 255, 0, 45.
    while (i < indices.size() && indices[i] == 0 && run < 255) {
      ++run;
      ++i;
    }
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(run));
  }
  return out;
}

Bytes spriteFrameRecord(SpriteLayout layout, const SpriteFrame& frame) {
  Bytes out;
  putI16(out, frame.width);
  putI16(out, frame.height);
  if (layout == SpriteLayout::Coded) {
    const Bytes coded = frame.coded.value_or(encodeZeroRuns(frame.indices));
    // The default length is that of the bytes actually written, whether encoded here or supplied
    // in coded, and not the number of indices.
    putI16(out, frame.codedLength.value_or(static_cast<int16_t>(coded.size())));
    putBytes(out, coded);
  } else {
    putBytes(out, frame.indices);
  }
  return out;
}

Bytes writeSprite(const Sprite& sprite) {
  Bytes out;
  putText(out, "SP");
  switch (sprite.layout) {
    case SpriteLayout::PlainShort:
      putU8(out, 1);
      putU8(out, 1);
      break;
    case SpriteLayout::PlainLong:
      putU8(out, 0);
      putU8(out, 2);
      break;
    case SpriteLayout::Coded:
      putU8(out, 1);
      putU8(out, 2);
      break;
  }
  putI16(out, sprite.frameCount.value_or(static_cast<int16_t>(sprite.frames.size())));
  if (sprite.layout != SpriteLayout::PlainShort) putI16(out, sprite.headerWord);
  for (const SpriteFrame& frame : sprite.frames) putBytes(out, spriteFrameRecord(sprite.layout, frame));
  for (const auto& entry : sprite.palette)
    for (uint8_t b : entry) putU8(out, b);
  return out;
}

std::array<std::array<uint8_t, 4>, 256> testPalette() {
  std::array<std::array<uint8_t, 4>, 256> palette{};
  // The cast keeps the product modulo 256: entry 40 has 280 - 256 = 24 as its third byte.
  for (int i = 0; i < 256; ++i)
    palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7), 0x40};
  return palette;
}

}  // namespace plughost::writers
