/*
 * Builds PNG bytes by appending to the caller's vector, chunk by chunk, each with its length,
 * type, data and CRC. Image rows pass through a filter and then one zlib stream, whose output
 * collects in a fixed buffer; a full buffer becomes a chunk, and so does the rest at the end.
 * Nothing here enforces the order of chunks, so the caller must write signature, header, palette,
 * image data and end in the order PNG requires.
 */
#include "png_chunks.h"

#include <zlib.h>

#include <cstring>

#include "png_deflate.h"

namespace plughost::pictures {

namespace {

// Deflated data is cut into chunks of at most this many bytes.
constexpr size_t kDataChunkBytes = 1 << 16;

}  // namespace

void putBigEndian32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void putBigEndian16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

uint32_t chunkCrc(const uint8_t* typeAndData, size_t size) {
  // With a null buffer zlib's crc32 returns its starting value. Its length argument is a uInt, so
  // longer data is summed in pieces of at most 1 GiB, the running CRC carried along.
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    const uInt piece = size > 0x40000000 ? 0x40000000u : static_cast<uInt>(size);
    crc = crc32(crc, typeAndData, piece);
    typeAndData += piece;
    size -= piece;
  }
  return static_cast<uint32_t>(crc);
}

void PngChunks::signature() { out_.insert(out_.end(), kPngSignature, kPngSignature + 8); }

void PngChunks::chunk(const char* type, const uint8_t* data, size_t size) {
  putBigEndian32(out_, static_cast<uint32_t>(size));
  // An offset rather than a pointer, because the inserts below may reallocate out_.
  const size_t typeAt = out_.size();
  out_.insert(out_.end(), type, type + 4);
  if (size > 0) out_.insert(out_.end(), data, data + size);
  // The CRC covers the type and the data, not the length.
  putBigEndian32(out_, chunkCrc(out_.data() + typeAt, size + 4));
}

void PngChunks::header(uint32_t width, uint32_t height, ColourType type) {
  std::vector<uint8_t> data;
  putBigEndian32(data, width);
  putBigEndian32(data, height);
  data.push_back(8);                           // bits per sample
  data.push_back(static_cast<uint8_t>(type));  // the contract's colour types are PNG's
  data.push_back(0);                           // deflate
  data.push_back(0);                           // adaptive filtering
  data.push_back(0);                           // not interlaced
  chunk("IHDR", data.data(), data.size());
}

void PngChunks::palette(const uint8_t* palette, bool indexZeroTransparent) {
  uint8_t rgb[768];
  // Entry i is read from byte 4i + 1, past its unused byte, and packed at 3i: entry 2 comes from
  // bytes 9 to 11 and goes to 6 to 8.
  for (size_t i = 0; i < 256; ++i) std::memcpy(rgb + 3 * i, palette + 4 * i + 1, 3);
  chunk("PLTE", rgb, sizeof rgb);
  if (indexZeroTransparent) {
    const uint8_t alpha[1] = {0};
    chunk("tRNS", alpha, sizeof alpha);
  }
}

void PngChunks::dataChunk(const uint8_t* data, size_t size, uint32_t* sequence) {
  if (sequence == nullptr) {
    chunk("IDAT", data, size);
    return;
  }
  std::vector<uint8_t> numbered;
  numbered.reserve(size + 4);
  // The sequence number is part of the fdAT data, so the chunk's length and CRC include it: 100
  // deflated bytes make a chunk of 104.
  putBigEndian32(numbered, (*sequence)++);
  numbered.insert(numbered.end(), data, data + size);
  chunk("fdAT", numbered.data(), numbered.size());
}

bool PngChunks::imageData(const PixelView& view, const DeflateLevel& level, uint32_t* sequence, std::string& error) {
  const DeflatePlan plan = planFor(view, level);
  Deflater deflater(plan);
  if (!deflater.ok()) {
    error = "zlib cannot start";
    return false;
  }
  const int bpp = bytesPerPixel(view.type);
  const size_t stride = size_t{view.width} * static_cast<size_t>(bpp);
  RowFilter filter(plan.filter, stride, bpp);
  const std::vector<uint8_t> zeroRow(stride, 0);
  std::vector<uint8_t> buffer(kDataChunkBytes);
  z_stream& stream = deflater.stream();
  stream.next_out = buffer.data();
  stream.avail_out = static_cast<uInt>(buffer.size());

  // Deflates what next_in holds, emitting a chunk whenever the buffer fills.
  auto pump = [&](int flush) {
    for (;;) {
      const int result = deflate(&stream, flush);
      if (result == Z_STREAM_ERROR) return;  // only for a broken stream state
      // A full buffer may mean that deflate holds more output, so it is emitted and deflate is
      // called again even when the input is used up. If nothing was waiting, that extra call does
      // no harm and the test below ends the loop.
      if (stream.avail_out == 0) {
        dataChunk(buffer.data(), buffer.size(), sequence);
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        continue;
      }
      // Ordinary input is done once zlib has taken it all, though output may stay inside zlib;
      // finishing must go on until the stream's end is reported.
      if (flush == Z_FINISH ? result == Z_STREAM_END : stream.avail_in == 0) return;
    }
  };
  for (uint32_t y = 0; y < view.height; ++y) {
    const uint8_t* row = view.pixels + size_t{y} * stride;
    // Filters predict from the unfiltered row above, which is read straight from the view; PNG
    // defines the row above the first as zeros.
    const uint8_t* previous = y == 0 ? zeroRow.data() : row - stride;
    const std::vector<uint8_t>& filtered = filter.filter(row, previous);
    // Rows are fed in pieces zlib's counters can hold.
    const uint8_t* next = filtered.data();
    size_t left = filtered.size();
    while (left > 0) {
      const uInt piece = left > 0x40000000 ? 0x40000000u : static_cast<uInt>(left);
      stream.next_in = const_cast<Bytef*>(next);  // zlib's interface is not const
      stream.avail_in = piece;
      pump(Z_NO_FLUSH);
      next += piece;
      left -= piece;
    }
  }
  stream.next_in = nullptr;
  stream.avail_in = 0;
  pump(Z_FINISH);
  // The buffer carries over from row to row, so chunks end regardless of row boundaries, and what
  // is left here is shorter than a full chunk.
  const size_t pending = buffer.size() - stream.avail_out;
  if (pending > 0) dataChunk(buffer.data(), pending, sequence);
  return true;
}

}  // namespace plughost::pictures
