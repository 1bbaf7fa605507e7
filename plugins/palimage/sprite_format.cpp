/*
 * Finds the frames of a sprite and expands coded pixels. Records are chained by their own size
 * fields, so walkFrames steps through them in order; it needs layout, frameCount and spriteData
 * set beforehand, and leaves the offsets that decodeFrame looks up by index.
 */
#include "sprite_format.h"

#include <algorithm>
#include <cstring>

std::optional<SpriteLayout> spriteLayout(uint8_t versionA, uint8_t versionB) {
  if (versionA == 1 && versionB == 1) return SpriteLayout::PlainShort;
  if (versionA == 0 && versionB == 2) return SpriteLayout::PlainLong;
  if (versionA == 1 && versionB == 2) return SpriteLayout::Coded;
  return std::nullopt;
}

uint32_t firstFrameOffset(SpriteLayout layout) { return layout == SpriteLayout::PlainShort ? 6 : 8; }

bool walkFrames(SpriteHandle& sprite) {
  const uint64_t first = firstFrameOffset(sprite.layout);
  if (sprite.spriteData.size() < first + kSpritePaletteBytes) return false;
  // Set before frameArea is called, since that view ends at paletteOffset.
  sprite.paletteOffset = static_cast<uint32_t>(sprite.spriteData.size() - kSpritePaletteBytes);
  const ByteView area = sprite.frameArea();
  const uint32_t head = frameRecordHead(sprite.layout);

  sprite.frameOffsets.resize(static_cast<size_t>(sprite.frameCount));
  int64_t offset = static_cast<int64_t>(first);
  for (int32_t i = 0; i < sprite.frameCount; ++i) {
    // Sizes are signed, so a step can lead below 0; that is tested before the cast. Only the
    // record's head is checked here, its pixel data in decodeFrame.
    if (offset < 0 || !area.has(static_cast<uint64_t>(offset), head)) return false;
    sprite.frameOffsets[static_cast<size_t>(i)] = static_cast<uint32_t>(offset);
    const auto o = static_cast<uint64_t>(offset);
    if (isCoded(sprite.layout)) {
      offset += 6 + int64_t{*area.i16(o + 4)};
    } else {
      // A plain 10 x 20 frame at 8 puts the next one at 8 + 4 + 200 = 212.
      offset += 4 + int64_t{*area.i16(o)} * int64_t{*area.i16(o + 2)};
    }
  }
  return true;
}

void expandZeroRuns(ByteView coded, uint8_t* out, size_t outSize) {
  const uint8_t* in = coded.data();
  const size_t length = coded.size();
  size_t i = 0, pos = 0;
  // The bytes 5 7 0 3 9 become 5 7 0 0 0 9: a literal of two, three pixels skipped over, a literal
  // of one.
  while (i < length && pos < outSize) {
    // A literal run: every byte up to the next 0 is one pixel; copied as one span.
    const void* zero = std::memchr(in + i, 0, length - i);
    const size_t literal = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - (in + i)) : length - i;
    const size_t take = std::min(literal, outSize - pos);
    std::memcpy(out + pos, in + i, take);
    pos += take;
    i += take;
    if (i >= length || pos >= outSize) break;
    // A zero item.
    if (i + 1 >= length) break;                         // the count byte lies outside the data
    pos += std::min<size_t>(in[i + 1], outSize - pos);  // the block is zero-filled already
    i += 2;
  }
}
