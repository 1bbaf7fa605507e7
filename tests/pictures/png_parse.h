// A small independent PNG reader for the tests that also run under Wine: the
// chunks of a file, and image data inflated and unfiltered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct Chunk {
  std::string type;
  Bytes data;
  bool crcOk = false;
};

// The chunks after the signature; empty when the signature or a length is wrong.
std::vector<Chunk> parseChunks(const Bytes& file);

uint32_t bigEndian32(const Bytes& data, size_t at);
uint16_t bigEndian16(const Bytes& data, size_t at);

// Inflates a zlib stream and reverses the filters of height rows of
// width * bpp bytes. Empty when the stream or a filter type is broken, or the
// data is not exactly that many rows.
Bytes unfilter(const Bytes& zlibStream, uint32_t width, uint32_t height, int bpp);

// The pixels of a still PNG (IDAT chunks joined), with IHDR's width, height
// and colour type; bit depth 8 assumed.
struct Decoded {
  uint32_t width = 0, height = 0;
  int colourType = -1;
  Bytes pixels;
};
Decoded decodeStill(const std::vector<Chunk>& chunks);
