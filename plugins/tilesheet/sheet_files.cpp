// Reading the files: a packed sheet's stream fed to the unpacking a piece at
// a time (from the file, or the host's bytes in one piece), and a .dmm body
// read only as far as its spans reach. Neither holds much more than the sheet
// or the image that comes out of it, whatever size the file has.
#include <algorithm>

#include "file_read.h"
#include "sheet_format.h"
#include "sheet_unpack.h"

namespace {

// What a file is read in: large enough that the calls cost little against
// inflating, small enough to stay in the cache while inflate uses it.
constexpr uint32_t kPieceBytes = 128 * 1024;

// A packed file's stream, after its declared length, read in pieces into
// one buffer. A read that fails or falls short is an error of the stream.
class StreamFromFile final : public StreamPieces {
 public:
  StreamFromFile(const FileHandle& file, uint32_t length) : file_(file), left_(length) {}

  std::optional<ByteView> next() override {
    const uint32_t n = std::min(left_, kPieceBytes);
    if (n == 0) return ByteView();
    if (piece_.size() < n) piece_ = HeapBytes::allocate(n);  // once: the first piece is the largest
    if (!readExactly(file_, piece_.data(), n)) return std::nullopt;
    left_ -= n;
    return ByteView(piece_.data(), n);
  }

 private:
  const FileHandle& file_;
  uint32_t left_;
  HeapBytes piece_;
};

std::optional<HeapBytes> unpackFile(const WCHAR* path) {
  FileHandle file = openForReading(path);
  if (!file.valid()) return std::nullopt;
  const auto size = fileSize(file);
  if (!size) return std::nullopt;
  // The stream's length is the file size - 4 taken as a signed 32-bit value,
  // and one test of it refuses every file that is too short: sizes below 4
  // wrap to large unsigned values and come out negative here, as do sizes of
  // 2^31 + 4 and more. The subtraction comes first on purpose.
  const int32_t streamLength = static_cast<int32_t>(*size - 4);
  if (streamLength < static_cast<int32_t>(kPackedMinimum - 4)) return std::nullopt;
  uint8_t lead[4];
  if (!readExactly(file, lead, 4)) return std::nullopt;
  StreamFromFile stream(file, static_cast<uint32_t>(streamLength));
  return unpackSheet(stream, static_cast<uint32_t>(streamLength), static_cast<int32_t>(loadU32(lead)));
}

std::optional<HeapBytes> unpackMemory(const uint8_t* data, int32_t size) {
  // In 64 bits, so that no size wraps into an acceptable stream length.
  const int64_t streamLength = int64_t{size} - 4;
  if (data == nullptr || streamLength < static_cast<int64_t>(kPackedMinimum - 4)) return std::nullopt;
  StreamInMemory stream(ByteView(data + 4, static_cast<size_t>(streamLength)));  // read once, not kept
  return unpackSheet(stream, static_cast<uint32_t>(streamLength), static_cast<int32_t>(loadU32(data)));
}

// A .dmm body read from the file in pieces that grow geometrically, as far
// as it is asked for and never past its length.
class DmmBody {
 public:
  DmmBody(const FileHandle& file, uint32_t offset, uint32_t length) : file_(file), offset_(offset), length_(length) {}

  uint32_t length() const { return length_; }
  ByteView view() const { return bytes_.view(); }

  // Holds the first min(end, length) bytes; false when a read fails or falls short.
  bool reach(uint64_t end) {
    end = std::min<uint64_t>(end, length_);
    const uint64_t have = bytes_.size();
    if (end <= have) return true;
    const uint64_t want = std::min<uint64_t>(length_, std::max({end, 2 * have, uint64_t{kPieceBytes}}));
    bytes_.resize(want);
    const auto n = static_cast<uint32_t>(want - have);
    const auto got = readAt(file_, offset_ + static_cast<uint32_t>(have), bytes_.data() + have, n);
    return got && *got == n;
  }
  // The first min(end, length) bytes, once reached.
  HeapBytes take(uint64_t end) {
    bytes_.resize(std::min<uint64_t>(end, bytes_.size()));
    return std::move(bytes_);
  }

 private:
  const FileHandle& file_;
  uint32_t offset_, length_;
  HeapBytes bytes_;  // its size is what was read
};

// Reads the body as far as GetImage walks it: the spans in order, up to the
// pixels of the last one, the header of the first one it refuses, or the end
// of the body; nothing lies beyond that which it reads. The length read, or
// nothing when a read fails.
std::optional<uint64_t> readDmmSpans(DmmBody& body, const DmmHead& head) {
  uint64_t at = kDmmBodyHead;
  for (int32_t k = 0; k < head.spanCount && at < body.length(); ++k) {
    if (!body.reach(at + kSpanBytes)) return std::nullopt;
    const auto span = readSpan(body.view(), at);
    if (!span) break;  // the body ends inside this header
    at += kSpanBytes;
    if (dmmSpanRefused(*span)) break;
    at += dmmPixelBytes(*span);
  }
  if (!body.reach(at)) return std::nullopt;
  return at;
}

// The body of the .dmm file at path, the head checked before the spans are read.
std::optional<HeapBytes> readDmmBody(const WCHAR* path) {
  FileHandle file = openForReading(path);
  if (!file.valid()) return std::nullopt;
  uint8_t prefixByte = 0;
  if (!readExactly(file, &prefixByte, 1)) return std::nullopt;
  const int32_t prefixCount = static_cast<int8_t>(prefixByte);
  if (prefixCount < 0) return std::nullopt;  // the body would begin before the file
  const uint32_t bodyOffset = 1 + kDmmPrefixEntryBytes * static_cast<uint32_t>(prefixCount);
  const auto size = fileSize(file);
  // The body must hold at least its head; a prefix that runs past the end leaves none.
  if (!size || *size < bodyOffset || *size - bodyOffset < kDmmBodyHead) return std::nullopt;
  DmmBody body(file, bodyOffset, *size - bodyOffset);
  if (!body.reach(kDmmBodyHead)) return std::nullopt;
  const DmmHead head = *readDmmHead(body.view());
  // The format's rule is "not both non-zero": a body that begins 1, 0 or 0, 7
  // is taken, only 1, 1 and the like are refused. Not "both must be zero".
  if (head.lead0 != 0 && head.lead1 != 0) return std::nullopt;
  const auto end = readDmmSpans(body, head);
  if (!end) return std::nullopt;
  return body.take(*end);
}

}  // namespace

ResultCode openPackedSheet(int32_t mode, const WCHAR* path, const uint8_t* data, int32_t size,
                           std::unique_ptr<SheetHandle>& out) {
  auto sheet = std::make_unique<SheetHandle>();
  sheet->openMode = mode;
  // Mode 0 alone reads the file: every other value is FromMemory here. The
  // other plugins read the mode their own ways (a bit, a value), on purpose.
  auto unpacked = mode == static_cast<int32_t>(OpenMode::FromFile) ? unpackFile(path) : unpackMemory(data, size);
  if (!unpacked) return ResultCode::BadFormat;
  sheet->sheetData = std::move(*unpacked);
  if (!buildSheet(*sheet)) return ResultCode::BadFormat;
  out = std::move(sheet);
  return ResultCode::Ok;
}

ResultCode openDmm(int32_t mode, const WCHAR* path, std::unique_ptr<SheetHandle>& out) {
  // The mode is not consulted: a .dmm is always read from its path.
  auto body = readDmmBody(path);
  if (!body) return ResultCode::BadFormat;
  auto sheet = std::make_unique<SheetHandle>();
  sheet->openMode = mode;
  sheet->sheetData = std::move(*body);
  sheet->sheetKind = SheetKind::InlineSpan565;
  sheet->frameCount = 1;
  out = std::move(sheet);
  return ResultCode::Ok;
}
