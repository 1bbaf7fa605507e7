// Uncompressed Windows bitmaps: a 14-byte file header ("BM", ..., the pixel
// data offset at 10), a 40-byte information header from byte 14 (width and
// height at 18 and 22, bits per pixel at 28, compression at 30, image size at
// 34, colours used at 46), the colour table from byte 54 (blue, green, red,
// unused), and rows stored bottom row first, each padded to a multiple of 4
// bytes. A negative height stores the rows top row first. Every value is
// little-endian.
#pragma once

#include <cstdint>

#include "byte_view.h"
#include "owners.h"

inline constexpr int32_t kBitmapHeadMinimum = 38;  // the header tests read bytes 0 to 37
inline constexpr uint32_t kInfoHeaderBytes = 40;
inline constexpr uint32_t kColourTableOffset = 54;  // also where 24-bit rows are read from
inline constexpr uint32_t kMaxPaletteEntries = 256;

struct BitmapHandle {
  // Kept on purpose though no call reads it: the record is the plugin's whole
  // state and lists how the file was opened, for whoever looks at a handle (a
  // debugger, a dump). What Close frees follows what the record owns, not the mode.
  int32_t openMode = 0;
  // The file's content, read when bit 0 of the mode was clear: from the
  // process heap, whose large freed blocks are kept on POSIX, so that a bitmap
  // opened after another finds its pages there (faulting in 48 MiB of fresh
  // pages took as long as the rest of the open).
  ProcessHeapBytes ownedData;
  ByteView bitmapData;  // the content (its size is the data size): ownedData, or the host's bytes
};

// Whether the bytes begin with "BM".
bool hasBitmapMagic(ByteView bytes);

// The tests Open applies to the head: "BM", an information header of 40 bytes,
// compression 0 and an image-size field of 0. The head holds at least
// kBitmapHeadMinimum bytes.
bool headAccepted(ByteView head);

// What GetImage needs to convert a bitmap, every range already checked
// against the content.
struct BitmapLayout {
  int32_t width = 0;
  int32_t height = 0;  // the number of rows, always positive
  bool topDown = false;
  uint16_t bitsPerPixel = 0;  // 8 or 24
  int16_t paletteEntries = 0;
  uint32_t rowBytes = 0;                 // bytes of one host row
  uint32_t pixelBytes = 0;               // rowBytes x height, below 2^31
  uint64_t stride = 0;                   // distance of one stored row from the next
  const uint8_t* rows = nullptr;         // the first stored row; every stored row's pixels lie inside the content
  const uint8_t* colourTable = nullptr;  // 8 bits: paletteEntries entries of 4 bytes inside the content
};

enum class LayoutStatus {
  Served,
  NoHeader,  // the content is too short for the width and height fields
  Refused,   // width and height are known; the bitmap is not served
};

// Reads and checks the header of content that begins with "BM". width and
// height are set whenever the status is not NoHeader (height positive for a
// top-down bitmap, except INT32_MIN); the rest only when it is Served.
LayoutStatus readLayout(ByteView content, BitmapLayout& layout);

// Converts the stored rows into top-down, unpadded host rows: 8-bit indices as
// they stand, 24-bit blue-green-red as red-green-blue. out holds pixelBytes.
void convertRows(const BitmapLayout& layout, uint8_t* out);

// Fills a zero-filled 1024-byte palette: byte 0 = 255, then red, green, blue
// for each of the first paletteEntries entries.
void fillPalette(const BitmapLayout& layout, uint8_t* out);
