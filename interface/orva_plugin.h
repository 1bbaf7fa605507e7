// The contract between the Orva viewer (the host) and its input plugins:
// result codes, open modes, content kinds, colour types, and the records that
// cross the boundary, with their layouts fixed for both widths.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32.h"

// The signed 32-bit result of every entry point.
enum class ResultCode : int32_t {
  Ok = 0,
  BadFormat = 1,
  Failed = 4,
  Unsupported = 6,
  NoHandle = 10000,
};

// Bit 0 of the mode argument of Open says where the content is.
enum class OpenMode : int32_t {
  FromFile = 0,    // data holds the head of the file; the plugin reads the file at path
  FromMemory = 1,  // data holds the whole content
};

// What Open reports through kindOut.
enum class ContentKind : int32_t {
  SingleImage = 0,
  MultiImage = 1,
  Archive = 3,
};

// The numbers are those of PNG's colour types.
enum class ColourType : int32_t {
  Rgb = 2,      // 24 bits: red, green, blue
  Indexed = 3,  // 8 bits: one palette index
  Rgba = 6,     // 32 bits: red, green, blue, alpha
};

// The opaque value Open hands out: the address of the plugin's own record.
typedef void* PluginHandle;

inline constexpr int kPathUnits = MAX_PATH;    // 260 UTF-16 units
inline constexpr int kExtensionUnits = 256;    // room the host gives the extension text
inline constexpr int kAboutUnits = 256;        // room the host gives the About text
inline constexpr size_t kPaletteBytes = 1024;  // 256 entries of 4 bytes

struct PluginInfo {
  int32_t code1;                      // 1 in every plugin
  int32_t code2;                      // 4 in every plugin
  WCHAR extensions[kExtensionUnits];  // 0-terminated
};
static_assert(offsetof(PluginInfo, code1) == 0);
static_assert(offsetof(PluginInfo, code2) == 4);
static_assert(offsetof(PluginInfo, extensions) == 8);
static_assert(sizeof(WCHAR) == 2);

// Filled by GetImageInfo for index -1; exists in the 64-bit layout only, which
// has no pointer in it, so it is the same wherever it is compiled.
struct ImageInfo {
  uint8_t reserved[8];
  int32_t colourType;
  int32_t bitsPerPixel;
  int32_t imageCount;
};
static_assert(sizeof(ImageInfo) == 20);
static_assert(offsetof(ImageInfo, colourType) == 8);
static_assert(offsetof(ImageInfo, bitsPerPixel) == 12);
static_assert(offsetof(ImageInfo, imageCount) == 16);

// Filled by GetImage; the plugins write at most these 28 bytes.
struct ImageHeader {
  int32_t width;
  int32_t height;
  int32_t pixelBytes;
  int32_t colourType;
  int16_t bitsPerPixel;
  int16_t paletteEntries;
  int32_t extra1;
  int32_t extra2;
};
static_assert(sizeof(ImageHeader) == 28);
static_assert(offsetof(ImageHeader, width) == 0);
static_assert(offsetof(ImageHeader, height) == 4);
static_assert(offsetof(ImageHeader, pixelBytes) == 8);
static_assert(offsetof(ImageHeader, colourType) == 12);
static_assert(offsetof(ImageHeader, bitsPerPixel) == 16);
static_assert(offsetof(ImageHeader, paletteEntries) == 18);
static_assert(offsetof(ImageHeader, extra1) == 20);
static_assert(offsetof(ImageHeader, extra2) == 24);

struct ImageBuffers {
  HGLOBAL pixels;   // the pixel block
  HGLOBAL palette;  // the 1024-byte palette block of an Indexed image, else null
};
static_assert(offsetof(ImageBuffers, pixels) == 0);
static_assert(offsetof(ImageBuffers, palette) == sizeof(void*));
static_assert(sizeof(void*) == 8 ? offsetof(ImageBuffers, palette) == 8 : offsetof(ImageBuffers, palette) == 4);

struct ListCounts {
  int32_t memberCount;
  int32_t secondCount;  // always 0
};
static_assert(sizeof(ListCounts) == 8);
static_assert(offsetof(ListCounts, secondCount) == 4);

#pragma pack(push, 1)
// One member of an archive's list; packed, identical in both widths.
struct FileEntry {
  int32_t index;
  WCHAR name[kPathUnits];
  WCHAR auxText[kPathUnits];
  uint64_t firstSize;
  uint64_t secondSize;
};
#pragma pack(pop)
static_assert(sizeof(FileEntry) == 1060);
static_assert(offsetof(FileEntry, index) == 0);
static_assert(offsetof(FileEntry, name) == 4);
static_assert(offsetof(FileEntry, auxText) == 524);
static_assert(offsetof(FileEntry, firstSize) == 1044);
static_assert(offsetof(FileEntry, secondSize) == 1052);

// UTF-16 literals (u"...") as the platform's WCHAR text: char16_t on POSIX,
// the 16-bit wchar_t on Windows.
inline const WCHAR* wideText(const char16_t* text) { return reinterpret_cast<const WCHAR*>(text); }
inline WCHAR* wideText(char16_t* text) { return reinterpret_cast<WCHAR*>(text); }
