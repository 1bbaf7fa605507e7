// The .spr sprite file: "SP", two version bytes that select the layout, an
// int16 frame count, the frame records, and a 256-entry palette in the last
// 1024 bytes. Every multi-byte value is little-endian; 16-bit values are signed.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "byte_view.h"
#include "owners.h"

enum class SpriteLayout : int32_t {
  PlainShort = 0,  // version 1,1: first frame at 6, plain records
  PlainLong = 1,   // version 0,2: an int16 header word, first frame at 8, plain records
  Coded = 2,       // version 1,2: an int16 header word, first frame at 8, zero-run-coded records
};

inline constexpr int32_t kSpriteHeadMinimum = 32;
inline constexpr uint32_t kSpritePaletteBytes = 1024;

// The layout of a version pair, or nothing for a pair that is refused.
std::optional<SpriteLayout> spriteLayout(uint8_t versionA, uint8_t versionB);
uint32_t firstFrameOffset(SpriteLayout layout);
inline bool isCoded(SpriteLayout layout) { return layout == SpriteLayout::Coded; }
// Bytes of a frame record before its pixel data: width, height[, codedLength].
inline uint32_t frameRecordHead(SpriteLayout layout) { return isCoded(layout) ? 6 : 4; }

struct SpriteHandle {
  // Kept on purpose though no call reads it: the record is the plugin's whole
  // state and lists how the file was opened, for whoever looks at a handle (a
  // debugger, a dump). What Close frees follows what the record owns, not the mode.
  int32_t openMode = 0;
  HeapBytes ownedData;  // the file's content, read in FromFile mode
  ByteView spriteData;  // the content: ownedData, or the host's bytes in FromMemory mode
  SpriteLayout layout = SpriteLayout::PlainShort;
  int32_t frameCount = 0;
  std::vector<uint32_t> frameOffsets;
  uint32_t paletteOffset = 0;  // the content's byte count - 1024

  // The frame records and their data lie in the content before the palette.
  ByteView frameArea() const { return ByteView(spriteData.data(), paletteOffset); }
};

// Walks the frame records from the first one. Nothing when the content is
// shorter than the header and the palette, or when a record's own head lies
// outside the frame area, so that the offsets after it are unknown.
bool walkFrames(SpriteHandle& sprite);

// Expands coded data (a byte that is not 0 is one pixel; 0 then a count n is
// n pixels of index 0) into out, stopping at the end of out. A zero item whose
// count byte lies outside the data writes nothing.
void expandZeroRuns(ByteView coded, uint8_t* out, size_t outSize);
