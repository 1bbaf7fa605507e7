// PNG files read back into pixels: every colour type (grey, truecolour,
// paletted, grey with alpha, truecolour with alpha) at every bit depth PNG
// allows, interlaced or not, with PLTE and every form of tRNS. The input is
// untrusted: every chunk's CRC is checked, sizes are bounded before anything
// is allocated, and a file that breaks the format is refused with a reason.
//
// What is delivered are the stored sample values: gamma, colour profiles and
// the other ancillary chunks are skipped. Of an animated PNG only the default
// image (IDAT) is read; acTL, fcTL and fdAT are skipped like any ancillary
// chunk (their CRCs still checked).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plughost::pictures {

enum class PngError {
  Ok,
  NotPng,                // no PNG signature
  Truncated,             // the file ends inside a chunk or before IEND
  BadChunk,              // a chunk length over 2^31 - 1, a type that is not four letters, or IEND with data
  BadCrc,                // a chunk whose CRC does not match
  BadHeader,             // IHDR missing, not first, or with values PNG does not allow
  TooLarge,              // width x height above the limit
  UnknownCriticalChunk,  // a critical chunk this reader does not know
  BadChunkOrder,         // PLTE, tRNS or IDAT repeated or out of place
  BadPalette,            // PLTE missing for a paletted image, empty, over 256 entries, or not whole entries
  BadTransparency,       // tRNS of the wrong length for the colour type, or where it is not allowed
  MissingImageData,      // no IDAT
  BadCompression,        // image data that is not a valid zlib stream
  ImageDataShort,        // image data that ends before the last row
  ImageDataLong,         // image data that holds more than the rows
  BadFilter,             // a row filter type other than 0 to 4
  BadPaletteIndex,       // a pixel naming a palette entry the palette lacks
  TrailingData,          // bytes after IEND
  OutOfMemory,
};

// The reason in words, for messages.
const char* pngErrorMessage(PngError error);

// What a file's header (IHDR) says of its image.
struct PngHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t bitDepth = 0;
  uint8_t colourType = 0;
  bool interlaced = false;

  bool operator==(const PngHeader&) const = default;
};

struct PngLimits {
  uint64_t maxPixels = uint64_t{1} << 28;  // width x height
};

struct PngColour {
  uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  bool operator==(const PngColour&) const = default;
};

// A decoded file. Paletted files keep their form: one palette index per
// pixel, and the palette as stored (alpha from tRNS, 255 past its end).
// Every other file is red, green, blue, alpha, 8 bits each; 16-bit samples
// are rounded to the nearest 8-bit value (v / 257, so a 16-bit image that an
// editor widened from 8 bits (v * 257) gives back its 8-bit values exactly,
// and edited values lose the least); grey is spread to red, green and blue,
// and samples under 8 bits are scaled to the full range.
struct PngImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t colourType = 0;  // as stored: 0, 2, 3, 4 or 6
  uint8_t bitDepth = 0;    // as stored: 1, 2, 4, 8 or 16
  bool interlaced = false;
  std::vector<uint8_t> pixels;  // rows top first: indices when paletted, else RGBA
  std::vector<PngColour> palette;

  bool paletted() const { return colourType == 3; }
  // Red, green, blue, alpha of every pixel, whatever the file's form; from
  // an image about to go, the pixels are taken rather than copied when they
  // are red, green, blue, alpha already.
  std::vector<uint8_t> rgba() const&;
  std::vector<uint8_t> rgba() &&;
};

// The bytes that begin every PNG file: the signature and the IHDR chunk.
inline constexpr size_t kPngHeadBytes = 8 + 12 + 13;

// The header alone, checked as decodePng checks it (the signature, IHDR
// first with its CRC, values PNG allows), from the first kPngHeadBytes of a
// file or more: what decoding the file would cost is known before any of its
// image data is read.
PngError readPngHeader(const uint8_t* data, size_t size, PngHeader& header);

// The bytes decodePng allocates for the image of this header: its pixels in
// the form it delivers and the two rows it unfilters with.
uint64_t decodedBytes(const PngHeader& header);

// Decodes size bytes at data into image (replaced only on Ok).
PngError decodePng(const uint8_t* data, size_t size, PngImage& image, const PngLimits& limits = {});

}  // namespace plughost::pictures
