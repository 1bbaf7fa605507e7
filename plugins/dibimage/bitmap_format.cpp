#include "bitmap_format.h"

#include <cstring>
#include <limits>

bool headAccepted(ByteView head) {
  const uint8_t* magic = head.at(0, 2);
  if (magic == nullptr || magic[0] != 'B' || magic[1] != 'M') return false;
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

void swapToRgb(const uint8_t* __restrict in, uint8_t* __restrict out, uint32_t pixels) {
  for (uint32_t x = 0; x < pixels; ++x) {
    out[3 * x] = in[3 * x + 2];
    out[3 * x + 1] = in[3 * x + 1];
    out[3 * x + 2] = in[3 * x];
  }
}

}  // namespace

void convertRows(const BitmapLayout& layout, uint8_t* out) {
  const auto height = static_cast<uint32_t>(layout.height);
  for (uint32_t r = 0; r < height; ++r) {
    const uint64_t stored = layout.topDown ? r : height - 1 - r;
    const uint8_t* in = layout.rows + stored * layout.stride;
    uint8_t* row = out + static_cast<size_t>(r) * layout.rowBytes;
    if (layout.bitsPerPixel == 8)
      std::memcpy(row, in, layout.rowBytes);
    else
      swapToRgb(in, row, static_cast<uint32_t>(layout.width));
  }
}

void fillPalette(const BitmapLayout& layout, uint8_t* out) {
  const uint8_t* in = layout.colourTable;
  for (int i = 0; i < layout.paletteEntries; ++i) {
    out[4 * i] = 255;
    out[4 * i + 1] = in[4 * i + 2];
    out[4 * i + 2] = in[4 * i + 1];
    out[4 * i + 3] = in[4 * i];
  }
}
