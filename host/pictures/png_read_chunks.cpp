#include "png_read_chunks.h"

#include <cstring>
#include <optional>

#include "png_chunks.h"

namespace plughost::pictures {

namespace {

// Checked big-endian reads over the file: each read names its offset and
// yields nothing when the bytes are not all there.
class BigEndianBytes {
 public:
  BigEndianBytes(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}
  size_t size() const { return size_; }
  bool has(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
  const uint8_t* at(uint64_t offset, uint64_t length) const { return has(offset, length) ? data_ + offset : nullptr; }
  std::optional<uint16_t> u16(uint64_t offset) const {
    const uint8_t* p = at(offset, 2);
    if (p == nullptr) return std::nullopt;
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
  }
  std::optional<uint32_t> u32(uint64_t offset) const {
    const uint8_t* p = at(offset, 4);
    if (p == nullptr) return std::nullopt;
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

constexpr uint32_t kMaxChunkLength = 0x7fffffff;  // PNG's limit for lengths, widths and heights

constexpr uint32_t typeCode(const char (&name)[5]) {
  return uint32_t{static_cast<uint8_t>(name[0])} << 24 | uint32_t{static_cast<uint8_t>(name[1])} << 16 |
         uint32_t{static_cast<uint8_t>(name[2])} << 8 | static_cast<uint8_t>(name[3]);
}

struct Chunk {
  uint32_t type = 0;
  BigEndianBytes data{nullptr, 0};
  uint64_t next = 0;                                           // offset of the chunk after this one
  bool critical() const { return (type & 0x20000000u) == 0; }  // bit 5 of the first letter clear
};

bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The chunk at offset, its CRC checked.
PngError readChunk(const BigEndianBytes& file, uint64_t offset, Chunk& chunk) {
  const std::optional<uint32_t> length = file.u32(offset);
  if (!length) return PngError::Truncated;
  if (*length > kMaxChunkLength) return PngError::BadChunk;
  const uint8_t* typeAndData = file.at(offset + 4, uint64_t{*length} + 4);
  const std::optional<uint32_t> crc = file.u32(offset + 8 + *length);
  if (typeAndData == nullptr || !crc) return PngError::Truncated;
  for (int i = 0; i < 4; ++i)
    if (!isLetter(typeAndData[i])) return PngError::BadChunk;
  if (chunkCrc(typeAndData, uint64_t{*length} + 4) != *crc) return PngError::BadCrc;
  chunk.type = *file.u32(offset + 4);
  chunk.data = BigEndianBytes(typeAndData + 4, *length);
  chunk.next = offset + 12 + *length;
  return PngError::Ok;
}

bool depthAllowed(uint8_t colourType, uint8_t depth) {
  switch (colourType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

PngError readHeader(const Chunk& chunk, PngHeader& header) {
  if (chunk.type != typeCode("IHDR") || chunk.data.size() != 13) return PngError::BadHeader;
  const uint8_t* fields = chunk.data.at(8, 5);
  header.width = *chunk.data.u32(0);
  header.height = *chunk.data.u32(4);
  header.bitDepth = fields[0];
  header.colourType = fields[1];
  header.interlaced = fields[4] == 1;
  const bool sizeOk =
      header.width >= 1 && header.height >= 1 && header.width <= kMaxChunkLength && header.height <= kMaxChunkLength;
  // Compression and filter method 0 are the only ones PNG defines.
  if (!sizeOk || !depthAllowed(header.colourType, header.bitDepth) || fields[2] != 0 || fields[3] != 0 || fields[4] > 1)
    return PngError::BadHeader;
  return PngError::Ok;
}

// The signature and the IHDR chunk that must follow it. A first chunk of
// another length than IHDR's 13 is refused before it is read, so that the
// reason is the same whether the whole file is given or only its head.
PngError readSignatureAndHeader(const BigEndianBytes& file, Chunk& chunk, PngHeader& header) {
  const uint8_t* signature = file.at(0, sizeof kPngSignature);
  if (signature == nullptr || std::memcmp(signature, kPngSignature, sizeof kPngSignature) != 0) return PngError::NotPng;
  if (const std::optional<uint32_t> length = file.u32(sizeof kPngSignature); length && *length != 13)
    return *length > kMaxChunkLength ? PngError::BadChunk : PngError::BadHeader;
  if (const PngError error = readChunk(file, sizeof kPngSignature, chunk); error != PngError::Ok) return error;
  return readHeader(chunk, header);
}

// The chunk walk's state between IHDR and IEND.
struct Walk {
  PngLayout& layout;
  bool havePalette = false;
  bool haveTransparency = false;
  bool inImageData = false;  // the last chunk read was IDAT
  bool imageDataEnded = false;
};

PngError takePalette(const Chunk& chunk, Walk& walk) {
  if (walk.havePalette || walk.haveTransparency || !walk.layout.imageData.empty()) return PngError::BadChunkOrder;
  walk.havePalette = true;
  const size_t length = chunk.data.size();
  if (length == 0 || length % 3 != 0 || length > 3 * 256) return PngError::BadPalette;
  // A palette beside grey or truecolour pixels is only a suggestion for
  // displays with few colours; the pixels do not use it. A paletted image
  // may list more entries than its depth can name (some encoders always
  // write 256); they are kept, unused.
  if (walk.layout.header.colourType != 3) return PngError::Ok;
  const uint8_t* rgb = chunk.data.at(0, length);
  for (size_t i = 0; i < length / 3; ++i) walk.layout.palette.push_back({rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]});
  return PngError::Ok;
}

PngError takeTransparency(const Chunk& chunk, Walk& walk) {
  const uint8_t type = walk.layout.header.colourType;
  if (walk.haveTransparency || !walk.layout.imageData.empty() || (type == 3 && !walk.havePalette))
    return PngError::BadChunkOrder;
  walk.haveTransparency = true;
  const BigEndianBytes& data = chunk.data;
  PngKey& key = walk.layout.key;
  if (type == 3) {
    if (data.size() > walk.layout.palette.size()) return PngError::BadTransparency;
    for (size_t i = 0; i < data.size(); ++i) walk.layout.palette[i].alpha = *data.at(i, 1);
  } else if (type == 0 && data.size() == 2) {
    key = {true, *data.u16(0)};
  } else if (type == 2 && data.size() == 6) {
    key = {true, 0, *data.u16(0), *data.u16(2), *data.u16(4)};
  } else {
    return PngError::BadTransparency;  // a wrong length, or an image that has an alpha channel
  }
  return PngError::Ok;
}

PngError takeImageData(const Chunk& chunk, Walk& walk) {
  // IDAT chunks follow one another: one that comes after another chunk
  // that followed IDAT would belong to no image.
  if (walk.imageDataEnded) return PngError::BadChunkOrder;
  if (walk.layout.header.colourType == 3 && !walk.havePalette) return PngError::BadPalette;
  walk.layout.imageData.emplace_back(chunk.data.at(0, chunk.data.size()), chunk.data.size());
  walk.layout.imageDataBytes += chunk.data.size();
  return PngError::Ok;
}

// One chunk between IHDR and IEND.
PngError takeChunk(const Chunk& chunk, Walk& walk) {
  const bool imageData = chunk.type == typeCode("IDAT");
  if (walk.inImageData && !imageData) walk.imageDataEnded = true;
  walk.inImageData = imageData;
  if (imageData) return takeImageData(chunk, walk);
  if (chunk.type == typeCode("PLTE")) return takePalette(chunk, walk);
  if (chunk.type == typeCode("tRNS")) return takeTransparency(chunk, walk);
  if (chunk.type == typeCode("IHDR")) return PngError::BadChunkOrder;
  return chunk.critical() ? PngError::UnknownCriticalChunk : PngError::Ok;
}

}  // namespace

int samplesPerPixel(uint8_t colourType) {
  switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

PngError readPngHeader(const uint8_t* data, size_t size, PngHeader& header) {
  Chunk chunk;
  return readSignatureAndHeader(BigEndianBytes(data, size), chunk, header);
}

PngError readPngLayout(const uint8_t* data, size_t size, PngLayout& layout) {
  const BigEndianBytes file(data, size);
  Chunk chunk;
  if (const PngError error = readSignatureAndHeader(file, chunk, layout.header); error != PngError::Ok) return error;
  Walk walk{layout};
  for (;;) {
    if (const PngError error = readChunk(file, chunk.next, chunk); error != PngError::Ok) return error;
    if (chunk.type == typeCode("IEND")) break;
    if (const PngError error = takeChunk(chunk, walk); error != PngError::Ok) return error;
  }
  if (chunk.data.size() != 0) return PngError::BadChunk;
  if (layout.imageData.empty()) return PngError::MissingImageData;
  if (chunk.next != file.size()) return PngError::TrailingData;
  return PngError::Ok;
}

}  // namespace plughost::pictures
