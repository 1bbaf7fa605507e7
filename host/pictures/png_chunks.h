// The pieces every PNG file of this library is made of: the signature,
// chunks with their CRC, and image data filtered and deflated into IDAT or
// fdAT chunks. Used by the still and the animated encoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "pixel_view.h"
#include "png_deflate.h"

namespace plughost::pictures {

class PngChunks {
 public:
  explicit PngChunks(std::vector<uint8_t>& out) : out_(out) {}

  void signature();
  // A chunk of this four-letter type around size bytes of data.
  void chunk(const char* type, const uint8_t* data, size_t size);
  void header(uint32_t width, uint32_t height, ColourType type);
  // PLTE with all 256 entries and, when entry 0 is transparent, a tRNS of one
  // byte (tRNS stops at the last entry that is not opaque).
  void palette(const uint8_t* palette, bool indexZeroTransparent);
  void end() { chunk("IEND", nullptr, 0); }

  // The view's rows, filtered and deflated as the level asks (planFor), as
  // IDAT chunks; or, with sequence set, as fdAT chunks numbered from
  // *sequence on (it is advanced past the last). False with a reason when
  // zlib cannot start.
  bool imageData(const PixelView& view, const DeflateLevel& level, uint32_t* sequence, std::string& error);

 private:
  void dataChunk(const uint8_t* data, size_t size, uint32_t* sequence);
  std::vector<uint8_t>& out_;
};

// The eight bytes every PNG file begins with.
inline constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The CRC of a chunk: over its type and data (size bytes from typeAndData).
uint32_t chunkCrc(const uint8_t* typeAndData, size_t size);

// Runs write, which appends a whole file to out through a PngChunks: when it
// fails, or memory runs out, out is left empty (no half file is handed on).
template <class Write>
bool writeWholeFile(std::vector<uint8_t>& out, std::string& error, Write&& write) {
  try {
    if (write()) return true;
  } catch (const std::bad_alloc&) {
    error = "out of memory";
  }
  out.clear();
  return false;
}

void putBigEndian32(std::vector<uint8_t>& out, uint32_t value);
void putBigEndian16(std::vector<uint8_t>& out, uint16_t value);

}  // namespace plughost::pictures
