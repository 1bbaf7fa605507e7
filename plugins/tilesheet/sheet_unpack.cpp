// The output grows geometrically (or to the size the stream projects to),
// never past the declared length, and is cut to the bytes produced at the
// end; inflate is called with the room there is, which gives the same bytes
// and the same end as one call with all of it.
#include "sheet_unpack.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "sheet_format.h"

namespace {

// The first room: a sheet's header and records, or all of a small sheet.
constexpr uint64_t kFirstRoom = 64 * 1024;
// Deflate codes at most 258 bytes in 2 bits: the output of n stream bytes is
// below 1032 (n + 1). Growth by doubling stops there; a larger end still gets
// the room it asks for.
constexpr uint64_t kInflatedPerByte = 1032;

enum class Step { Reached, Ended, Failed };

class Inflater {
 public:
  explicit Inflater(StreamPieces& pieces) : pieces_(pieces) { ready_ = inflateInit(&stream_) == Z_OK; }
  ~Inflater() {
    if (ready_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ready() const { return ready_; }
  uint64_t consumed() const { return stream_.total_in; }
  uint64_t produced() const { return stream_.total_out; }
  // Inflates into the room bytes at out (room below 2^32) and adds what it
  // produced to produced; inflate's code, or Z_ERRNO when the next piece of
  // the stream cannot be read. A piece is taken only once inflate has used
  // the last one, so the stream is never read past its end.
  int step(uint8_t* out, uint64_t room, uint64_t& produced) {
    if (stream_.avail_in == 0 && !drained_ && !takePiece()) return Z_ERRNO;
    stream_.next_out = out;
    stream_.avail_out = static_cast<uInt>(room);
    const int code = inflate(&stream_, Z_NO_FLUSH);
    produced += room - stream_.avail_out;
    return code;
  }

 private:
  bool takePiece() {
    const auto piece = pieces_.next();
    if (!piece) return false;
    drained_ = piece->size() == 0;
    stream_.next_in = const_cast<Bytef*>(piece->data());  // zlib reads it only
    stream_.avail_in = static_cast<uInt>(piece->size());
    return true;
  }

  StreamPieces& pieces_;
  z_stream stream_{};  // zalloc, zfree and opaque null: zlib's own allocation
  bool ready_ = false;
  bool drained_ = false;  // every piece taken
};

class Unpacker {
 public:
  Unpacker(StreamPieces& stream, uint32_t length, uint32_t declared)
      : inflater_(stream),
        length_(length),
        declared_(declared),
        ceiling_(std::min<uint64_t>(declared, kInflatedPerByte * (uint64_t{length} + 1))) {}

  std::optional<HeapBytes> run() {
    if (!inflater_.ready()) return std::nullopt;
    Step step = direct(kSheetHeaderBytes);
    if (step == Step::Reached) {
      // The header alone can rule the sheet out: then nothing more is read.
      const SheetHeader header = *readSheetHeader(out_.view());
      if (!header.accepted() || header.frameCount < 0 || leastSheetBytes(header) > declared_) return std::nullopt;
      step = header.kind == static_cast<uint8_t>(SheetKind::Atlas4444) ? atlas(header) : direct(declared_);
    }
    if (step != Step::Ended) return std::nullopt;
    out_.resize(size_);  // what the sheet holds, and no more
    return std::move(out_);
  }

 private:
  // Room for at least end bytes (end not above the declared length): twice
  // the room there was, or what the stream projects to at the rate it has
  // unpacked so far (a little over) when that is more, up to the ceiling.
  void reserve(uint64_t end) {
    const uint64_t room = out_.size();
    if (end <= room) return;
    uint64_t grown = std::max(2 * room, kFirstRoom);
    if (inflater_.consumed() > 0) {
      // Below 2^31 output bytes and 2^32 input bytes: the product fits 64 bits.
      const uint64_t projected = inflater_.produced() * length_ / inflater_.consumed();
      grown = std::max(grown, projected + projected / 16);
    }
    out_.resize(std::min<uint64_t>(std::max(end, std::min(grown, ceiling_)), declared_));
  }

  // Inflates straight into the output until it holds target bytes (Reached;
  // never for target = the declared length), the stream ends or it fails. At
  // the declared length inflate is still called, with no room, so that a
  // stream whose end needs no more output is taken, as uncompress does.
  Step direct(uint64_t target) {
    for (;;) {
      if (size_ >= target && target < declared_) return Step::Reached;
      uint64_t room = 0;
      if (size_ < declared_) {
        reserve(size_ + 1);
        room = std::min<uint64_t>(out_.size(), target) - size_;
      }
      const int code = inflater_.step(out_.data() + size_, room, size_);
      if (code == Z_STREAM_END) return Step::Ended;
      if (code != Z_OK) return Step::Failed;
    }
  }

  // Kind 0: the header and records unpacked as they stand, then the pixel
  // area a tile at a time. An area that the declared length cannot hold
  // refuses the sheet before it is unpacked.
  Step atlas(const SheetHeader& header) {
    const uint64_t dimensions = atlasDimensionsOffset(header.frameCount);
    const uint64_t area = dimensions + kAtlasDimensionBytes;
    if (area == declared_) return direct(declared_);  // no room for a pixel area
    const Step step = direct(area);
    if (step != Step::Reached) return step;
    const AtlasDimensions d = *readAtlasDimensions(out_.view(), dimensions);
    if (area + d.areaBytes() > declared_) return Step::Failed;
    if (d.areaBytes() == 0) return direct(declared_);
    const Step placed = placeTiles(area, d);
    return placed == Step::Reached ? direct(declared_) : placed;
  }

  // Inflates each stored tile into a scratch tile and copies its 256 rows of
  // 512 bytes to their places in the plain image of TW x 256 by TH x 256
  // pixels, so that the area is written once. The output grows as the tiles
  // arrive: a tile row's band is held only once its first tile is there.
  Step placeTiles(uint64_t area, const AtlasDimensions& d) {
    const uint64_t imageRow = uint64_t{d.tileColumns} * kTileRowBytes;
    const uint32_t tiles = d.tileColumns * d.tileRows;
    HeapBytes tile = HeapBytes::allocate(kTileBytes);
    bool ended = false;
    for (uint32_t t = 0; t < tiles; ++t) {
      uint64_t filled = 0;
      while (filled < kTileBytes) {
        const int code = inflater_.step(tile.data() + filled, kTileBytes - filled, filled);
        if (code == Z_STREAM_END && filled == kTileBytes && t + 1 == tiles)
          ended = true;
        else if (code != Z_OK)
          return Step::Failed;  // failed, or ended inside the area
      }
      const uint32_t tx = t % d.tileColumns, ty = t / d.tileColumns;
      const uint64_t first = area + uint64_t{ty} * kTileSide * imageRow + uint64_t{tx} * kTileRowBytes;
      reserve(first + (kTileSide - 1) * imageRow + kTileRowBytes);
      for (uint32_t r = 0; r < kTileSide; ++r)
        std::memcpy(out_.data() + first + r * imageRow, tile.data() + size_t{r} * kTileRowBytes, kTileRowBytes);
    }
    size_ = area + d.areaBytes();
    return ended ? Step::Ended : Step::Reached;
  }

  Inflater inflater_;
  uint64_t length_, declared_, ceiling_;
  HeapBytes out_;  // its size is the room; the first size_ bytes are the sheet so far
  uint64_t size_ = 0;
};

}  // namespace

std::optional<HeapBytes> unpackSheet(StreamPieces& stream, uint32_t length, int32_t declared) {
  // A sheet shorter than its header is refused whatever the stream holds.
  if (declared < static_cast<int32_t>(kSheetHeaderBytes)) return std::nullopt;
  return Unpacker(stream, length, static_cast<uint32_t>(declared)).run();
}
