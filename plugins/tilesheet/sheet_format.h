// Glimmerfold texture sheets. A packed sheet (.dtx, .dtx.zip) is a signed
// 32-bit declared length and a zlib stream; unpacked it begins with a version
// byte (5 or 6), a kind byte and a signed 32-bit frame count:
//   kind 0  40-byte rectangle records, the sheet dimensions (8 bytes) and a
//           pixel area of TW x TH tiles of 256 x 256 4-4-4-4 words;
//   kind 1  span-coded frames over 5-6-5 words;
//   kind 2  a 256-word 5-6-5 palette, then span-coded frames over 8-bit indices.
// A .dmm file is a signed prefix count, that many 74-byte prefix entries, and a
// body holding one image whose spans carry their 5-6-5 pixels inline.
// Every multi-byte value is little-endian and unaligned.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "byte_view.h"
#include "orva_plugin.h"
#include "owners.h"

enum class SheetKind : int32_t {
  Atlas4444 = 0,
  Span565 = 1,
  SpanIndexed = 2,
  InlineSpan565 = 3,  // a .dmm body; never stored in a sheet header
};

inline constexpr uint32_t kSheetHeaderBytes = 6;
inline constexpr uint32_t kPackedMinimum = 24;  // the declared length and a 20-byte stream
inline constexpr uint32_t kSheetPaletteBytes = 512;
inline constexpr uint32_t kAtlasRecordBytes = 40;
inline constexpr uint32_t kAtlasDimensionBytes = 8;
inline constexpr uint32_t kTileSide = 256;
inline constexpr uint32_t kTileRowBytes = kTileSide * 2;
inline constexpr uint32_t kTileBytes = kTileSide * kTileRowBytes;  // 131072
inline constexpr uint32_t kSpanFrameHead = 30;
inline constexpr uint32_t kSpanBytes = 12;
inline constexpr uint32_t kPixelGapBytes = 4;  // between the last span record and the pixel data
inline constexpr uint32_t kDmmPrefixEntryBytes = 74;
inline constexpr uint32_t kDmmBodyHead = 18;

struct SheetHandle {
  int32_t openMode = 0;
  HeapBytes sheetData;  // the unpacked sheet (kind-0 area already a plain image) or the .dmm body
  SheetKind sheetKind = SheetKind::Atlas4444;
  int32_t frameCount = 0;
  uint32_t pixelBase = 0;  // kinds 1 and 2: where the pixel data begins (may lie past the end)
  std::optional<std::array<uint8_t, kPaletteBytes>> hostPalette;  // kind 2, in the host's entry form
  std::vector<uint32_t> frameOffsets;                             // kinds 0 to 2: each frame's record

  uint32_t dataSize() const { return static_cast<uint32_t>(sheetData.size()); }
  ByteView sheet() const { return sheetData.view(); }
};

// Which reader a path's ending selects (letter case ignored).
enum class SheetFile { Packed, Dmm };
std::optional<SheetFile> sheetFileOf(const WCHAR* path);

// Reads, unpacks and checks a packed sheet (FromFile when mode is 0, else
// from data) or a .dmm file (always from path). Ok with the handle in out;
// otherwise nothing is left behind.
ResultCode openPackedSheet(int32_t mode, const WCHAR* path, const uint8_t* data, int32_t size,
                           std::unique_ptr<SheetHandle>& out);
ResultCode openDmm(int32_t mode, const WCHAR* path, std::unique_ptr<SheetHandle>& out);

// Checks an unpacked sheet and completes the handle: the header, the kind-2
// palette, the frame offsets, the kind-0 tile reordering. False when the
// sheet breaks a limit of its kind.
bool buildSheet(SheetHandle& sheet);

// GetImage for a valid handle.
ResultCode decodeFrame(const SheetHandle& sheet, ImageHeader* header, ImageBuffers* buffers, int32_t index);

// The pixel conversions: each field lands in the high bits of its byte, the
// low bits stay zero.
inline void convert4444(uint16_t w, uint8_t* out) {
  out[0] = static_cast<uint8_t>(((w >> 8) & 0x0F) << 4);
  out[1] = static_cast<uint8_t>(((w >> 4) & 0x0F) << 4);
  out[2] = static_cast<uint8_t>((w & 0x0F) << 4);
  out[3] = static_cast<uint8_t>(((w >> 12) & 0x0F) << 4);
}
inline void convert565(uint16_t w, uint8_t* out) {
  out[0] = static_cast<uint8_t>((w >> 8) & 0xF8);
  out[1] = static_cast<uint8_t>((w >> 3) & 0xFC);
  out[2] = static_cast<uint8_t>((w << 3) & 0xF8);
}
