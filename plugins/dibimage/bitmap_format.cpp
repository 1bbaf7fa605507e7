#include "bitmap_format.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "host_palette.h"
#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

bool hasBitmapMagic(ByteView bytes) {
  const uint8_t* magic = bytes.at(0, 2);
  return magic != nullptr && magic[0] == 'B' && magic[1] == 'M';
}

bool headAccepted(ByteView head) {
  if (!hasBitmapMagic(head)) return false;
  const auto infoSize = head.u32(14), compression = head.u32(30), imageSize = head.u32(34);
  if (!infoSize || !compression || !imageSize) return false;
  return *infoSize == kInfoHeaderBytes && *compression == 0 && *imageSize == 0;
}

LayoutStatus readLayout(ByteView content, BitmapLayout& layout) {
  const auto width = content.i32(18), storedHeight = content.i32(22);
  if (!width || !storedHeight) return LayoutStatus::NoHeader;
  layout.width = *width;
  layout.topDown = *storedHeight < 0;
  // INT32_MIN has no positive counterpart; it is kept and refused below.
  layout.height =
      layout.topDown && *storedHeight != std::numeric_limits<int32_t>::min() ? -*storedHeight : *storedHeight;

  const auto bits = content.u16(28);
  if (!bits || (*bits != 8 && *bits != 24)) return LayoutStatus::Refused;
  if (layout.width <= 0 || layout.height <= 0) return LayoutStatus::Refused;
  layout.bitsPerPixel = *bits;

  // Sizes in 64 bits: width and height are below 2^31, so nothing here wraps.
  const uint64_t rowBytes = static_cast<uint64_t>(layout.width) * (*bits / 8);
  const uint64_t pixelBytes = rowBytes * static_cast<uint64_t>(layout.height);
  if (pixelBytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return LayoutStatus::Refused;
  layout.rowBytes = static_cast<uint32_t>(rowBytes);
  layout.pixelBytes = static_cast<uint32_t>(pixelBytes);
  layout.stride = (rowBytes + 3) / 4 * 4;

  uint64_t rowsOffset = kColourTableOffset;  // 24-bit rows follow the information header
  if (*bits == 8) {
    const auto offset = content.u32(10);
    const auto colours = content.u16(46);
    if (!offset || !colours) return LayoutStatus::Refused;
    rowsOffset = *offset;
    // 0 means a full table; the palette has room for 256 entries and no more.
    const uint32_t entries = *colours == 0 || *colours > kMaxPaletteEntries ? kMaxPaletteEntries : *colours;
    layout.paletteEntries = static_cast<int16_t>(entries);
    layout.colourTable = content.at(kColourTableOffset, 4 * uint64_t{entries});
    if (layout.colourTable == nullptr) return LayoutStatus::Refused;
  }
  // The last stored row needs its pixels, not its fill bytes.
  const uint64_t rowsLength = (static_cast<uint64_t>(layout.height) - 1) * layout.stride + rowBytes;
  layout.rows = content.at(rowsOffset, rowsLength);
  if (layout.rows == nullptr) return LayoutStatus::Refused;
  return LayoutStatus::Served;
}

namespace {

void swapScalar(const uint8_t* __restrict in, uint8_t* __restrict out, uint32_t first, uint32_t end) {
  for (uint32_t x = first; x < end; ++x) {
    out[3 * x] = in[3 * x + 2];
    out[3 * x + 1] = in[3 * x + 1];
    out[3 * x + 2] = in[3 * x];
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Blue-green-red to red-green-blue, sixteen pixels at a time: output byte i
// is input byte i + 2, i or i - 2 by its place in its pixel, so three loads
// at -2, 0 and +2 bytes are merged under per-place masks. Every load and
// store stays inside the row. Answers the first pixel it did not convert.
// Both targets' processors have SSE2; the 32-bit build enables it for this
// function alone and realigns the stack for it.
#if defined(__i386__)
__attribute__((target("sse2"), force_align_arg_pointer))
#endif
uint32_t
swapBlocks(const uint8_t* __restrict in, uint8_t* __restrict out, uint32_t pixels) {
  // The three 16-byte lanes of a 48-byte block that starts on a pixel begin
  // at byte places 0, 1 and 2; masks[lane][k] picks the bytes of place k,
  // which take their value from 2 bytes ahead (k = 0), the same byte (1) or
  // 2 bytes behind (2).
  struct Masks {
    alignas(16) uint8_t m[3][3][16];
  };
  static constexpr Masks kMasks = [] {
    Masks r{};
    for (int lane = 0; lane < 3; ++lane)
      for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 16; ++j) r.m[lane][k][j] = (lane + j) % 3 == k ? 0xFF : 0;
    return r;
  }();
  const uint64_t bytes = uint64_t{pixels} * 3;
  uint64_t o = 3;  // pixel 0 is left to the caller: the -2 load needs two bytes in front
  if (bytes < o + 48 + 2) return 1;
  __m128i m[3][3];
  for (int l = 0; l < 3; ++l)
    for (int k = 0; k < 3; ++k) m[l][k] = _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks.m[l][k]));
  for (; o + 48 + 2 <= bytes; o += 48) {
    for (int l = 0; l < 3; ++l) {
      const uint8_t* p = in + o + 16 * l;
      const __m128i ahead = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i behind = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 2));
      const __m128i v = _mm_or_si128(_mm_or_si128(_mm_and_si128(ahead, m[l][0]), _mm_and_si128(here, m[l][1])),
                                     _mm_and_si128(behind, m[l][2]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o + 16 * l), v);
    }
  }
  return static_cast<uint32_t>(o / 3);
}
#endif

void swapToRgb(const uint8_t* __restrict in, uint8_t* __restrict out, uint32_t pixels) {
#if defined(__x86_64__) || defined(__i386__)
  const uint32_t done = pixels > 0 ? swapBlocks(in, out, pixels) : 0;
  swapScalar(in, out, 0, std::min<uint32_t>(1, pixels));
  swapScalar(in, out, done, pixels);
#else
  swapScalar(in, out, 0, pixels);
#endif
}

}  // namespace

void convertRows(const BitmapLayout& layout, uint8_t* out) {
  const auto height = static_cast<uint32_t>(layout.height);
  // In the order the rows are stored: the input is then read forwards, as
  // the processor's prefetchers expect (bottom-up rows read backwards made
  // the bound's ratio 1.19 against 1.09 for top-down ones).
  for (uint32_t stored = 0; stored < height; ++stored) {
    const uint32_t r = layout.topDown ? stored : height - 1 - stored;
    const uint8_t* in = layout.rows + uint64_t{stored} * layout.stride;
    uint8_t* row = out + static_cast<size_t>(r) * layout.rowBytes;
    if (layout.bitsPerPixel == 8)
      std::memcpy(row, in, layout.rowBytes);
    else
      swapToRgb(in, row, static_cast<uint32_t>(layout.width));
  }
}

void fillPalette(const BitmapLayout& layout, uint8_t* out) {
  hostPaletteFromEntries(out, layout.colourTable, static_cast<size_t>(layout.paletteEntries), 255,
                         StoredOrder::BlueGreenRed);
}
