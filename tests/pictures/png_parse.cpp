/*
 * Splits a PNG into chunks and rebuilds its image bytes, leaving only the inflating and the CRC
 * sums to zlib. parseChunks cuts up the file and decodeStill takes its result, reads IHDR and
 * passes the joined IDAT data to unfilter, which inflates it and undoes the filters row by row.
 * Broken structure or image data comes back as an empty vector, whereas a wrong CRC is only
 * flagged in its chunk and an IHDR that is too short makes at() throw.
 */
#include "png_parse.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

uint32_t bigEndian32(const Bytes& data, size_t at) {
  // Each byte is widened to uint32_t before its shift, since 0x80 << 24 would overflow int.
  return uint32_t{data.at(at)} << 24 | uint32_t{data.at(at + 1)} << 16 | uint32_t{data.at(at + 2)} << 8 |
         data.at(at + 3);
}

uint16_t bigEndian16(const Bytes& data, size_t at) { return static_cast<uint16_t>(data.at(at) << 8 | data.at(at + 1)); }

std::vector<Chunk> parseChunks(const Bytes& file) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<Chunk> chunks;
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return {};
  size_t at = 8;
  while (at < file.size()) {
    // The least a chunk takes: four bytes each of length, type and CRC.
    if (file.size() - at < 12) return {};
    const uint32_t length = bigEndian32(file, at);
    // Comparing with what is left, instead of adding length to at, keeps a huge length from
    // wrapping round.
    if (file.size() - at - 12 < length) return {};
    Chunk chunk;
    chunk.type.assign(file.begin() + static_cast<long>(at + 4), file.begin() + static_cast<long>(at + 8));
    chunk.data.assign(file.begin() + static_cast<long>(at + 8), file.begin() + static_cast<long>(at + 8 + length));
    // The CRC covers type and data but not the length field.
    const uLong crc = crc32(crc32(0, Z_NULL, 0), file.data() + at + 4, length + 4);
    chunk.crcOk = crc == bigEndian32(file, at + 8 + length);
    chunks.push_back(std::move(chunk));
    at += 12 + length;
  }
  return chunks;
}

namespace {

Bytes inflateAll(const Bytes& in) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return {};
  Bytes out;
  uint8_t buffer[1 << 15];
  stream.next_in = const_cast<Bytef*>(in.data());
  stream.avail_in = static_cast<uInt>(in.size());
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = buffer;
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
  }
  inflateEnd(&stream);
  // Truncated input ends the loop with an error code instead of Z_STREAM_END. Bytes left over
  // after the end of the stream count as broken too.
  if (result != Z_STREAM_END || stream.avail_in != 0) return {};
  return out;
}

int paeth(int a, int b, int c) {
  // Ties go to a, then to b. With a 6, b 12 and c 10, p is 8 and the distances are 2, 4 and 2, so
  // a is taken.
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace

Bytes unfilter(const Bytes& zlibStream, uint32_t width, uint32_t height, int bpp) {
  const Bytes raw = inflateAll(zlibStream);
  const size_t stride = size_t{width} * static_cast<size_t>(bpp);
  if (raw.size() != (stride + 1) * height) return {};
  Bytes out(stride * height);
  const auto b = static_cast<size_t>(bpp);
  for (size_t y = 0; y < height; ++y) {
    const uint8_t type = raw[y * (stride + 1)];
    const uint8_t* in = raw.data() + y * (stride + 1) + 1;
    uint8_t* row = out.data() + y * stride;
    const uint8_t* up = y > 0 ? row - stride : nullptr;
    for (size_t i = 0; i < stride; ++i) {
      // i - b is the same channel one pixel to the left. Neighbours outside the image count as 0,
      // and up points into out, so its bytes are already unfiltered.
      const int a = i >= b ? row[i - b] : 0, u = up ? up[i] : 0, c = up && i >= b ? up[i - b] : 0;
      int predicted = 0;
      switch (type) {
        case 0: break;
        case 1: predicted = a; break;
        case 2: predicted = u; break;
        // The sum is taken in int: 200 and 100 give 150, where a byte sum would have wrapped to 44
        // first.
        case 3: predicted = (a + u) / 2; break;
        case 4: predicted = paeth(a, u, c); break;
        default: return {};
      }
      row[i] = static_cast<uint8_t>(in[i] + predicted);
    }
  }
  return out;
}

Decoded decodeStill(const std::vector<Chunk>& chunks) {
  Decoded decoded;
  Bytes stream;
  for (const Chunk& chunk : chunks) {
    if (chunk.type == "IHDR") {
      decoded.width = bigEndian32(chunk.data, 0);
      decoded.height = bigEndian32(chunk.data, 4);
      decoded.colourType = chunk.data.at(9);
    }
    if (chunk.type == "IDAT") stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
  }
  const int bpp = decoded.colourType == 2 ? 3 : decoded.colourType == 6 ? 4 : 1;
  decoded.pixels = unfilter(stream, decoded.width, decoded.height, bpp);
  return decoded;
}
