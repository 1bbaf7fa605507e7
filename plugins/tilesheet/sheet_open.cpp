// Opening: the suffix dispatch, reading and unpacking packed sheets, the
// header and layout checks, the frame offsets, the kind-2 palette, and .dmm
// files.
#include "file_read.h"
#include "host_palette.h"
#include "path_text.h"
#include "sheet_format.h"
#include "sheet_unpack.h"

namespace {

// The stream of a packed sheet: its declared length and its bytes, either
// the host's (FromMemory) or read from the file into owned.
struct PackedStream {
  int32_t declaredLength = 0;
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  HeapBytes owned;
};

ResultCode readPackedFile(const WCHAR* path, PackedStream& stream) {
  FileHandle file = openForReading(path);
  if (!file.valid()) return ResultCode::BadFormat;
  const auto size = fileSize(file);
  if (!size) return ResultCode::BadFormat;
  // The stream's length is the file size - 4 taken as a signed 32-bit value,
  // and one test of it refuses every file that is too short: sizes below 4
  // wrap to large unsigned values and come out negative here, as do sizes of
  // 2^31 + 4 and more. The subtraction comes first on purpose.
  const int32_t streamLength = static_cast<int32_t>(*size - 4);
  if (streamLength < static_cast<int32_t>(kPackedMinimum - 4)) return ResultCode::BadFormat;
  uint8_t lead[4];
  if (!readExactly(file, lead, 4)) return ResultCode::BadFormat;
  stream.declaredLength = static_cast<int32_t>(loadU32(lead));
  stream.owned = HeapBytes::allocate(static_cast<uint32_t>(streamLength));
  if (!readExactly(file, stream.owned.data(), static_cast<uint32_t>(streamLength))) return ResultCode::BadFormat;
  stream.bytes = stream.owned.data();
  stream.length = static_cast<uint32_t>(streamLength);
  return ResultCode::Ok;
}

ResultCode takePackedMemory(const uint8_t* data, int32_t size, PackedStream& stream) {
  // In 64 bits, so that no size wraps into an acceptable stream length.
  const int64_t streamLength = int64_t{size} - 4;
  if (data == nullptr || streamLength < static_cast<int64_t>(kPackedMinimum - 4)) return ResultCode::BadFormat;
  stream.declaredLength = static_cast<int32_t>(loadU32(data));
  stream.bytes = data + 4;  // read once by the unpacking, not kept
  stream.length = static_cast<uint32_t>(streamLength);
  return ResultCode::Ok;
}

// Kind 0: the records, the dimensions and the whole pixel area must lie in
// the sheet (the unpacking has already placed the tiles).
bool buildAtlas(SheetHandle& sheet) {
  const ByteView view = sheet.sheet();
  const uint64_t dimensions = atlasDimensionsOffset(sheet.frameCount);
  const auto d = readAtlasDimensions(view, dimensions);
  if (!d) return false;
  // At most 255 x 255 tiles: the product cannot wrap in 64 bits, and an area
  // that fits the sheet also fits a signed 32-bit length.
  if (!view.has(dimensions + kAtlasDimensionBytes, d->areaBytes())) return false;
  sheet.frameOffsets.resize(static_cast<size_t>(sheet.frameCount));
  for (size_t i = 0; i < sheet.frameOffsets.size(); ++i)
    sheet.frameOffsets[i] = static_cast<uint32_t>(kSheetHeaderBytes + uint64_t{kAtlasRecordBytes} * i);
  return true;
}

// Walks the span-frame records; each must lie in the sheet with all its spans.
bool buildSpanFrames(SheetHandle& sheet, uint32_t first) {
  const ByteView view = sheet.sheet();
  if (view.size() < first) return false;
  const uint64_t n = static_cast<uint64_t>(sheet.frameCount);
  if (n > (view.size() - first) / kSpanFrameHead) return false;  // before the table is allocated
  sheet.frameOffsets.resize(static_cast<size_t>(n));
  uint64_t offset = first;
  for (uint32_t& frameOffset : sheet.frameOffsets) {
    const auto record = readSpanFrame(view, offset);
    if (!record) return false;
    frameOffset = static_cast<uint32_t>(offset);
    offset += record->recordBytes();
    if (offset > view.size()) return false;
  }
  sheet.pixelBase = static_cast<uint32_t>(offset + kPixelGapBytes);  // offset is below 2^31
  return true;
}

// Kind 2: the 5-6-5 words as host entries whose first byte is 0.
void buildHostPalette(SheetHandle& sheet) {
  const ByteView words = *sheet.sheet().sub(kSheetHeaderBytes, kSheetPaletteBytes);
  writeHostPalette(sheet.hostPalette.emplace().data(), 256, 0,
                   [&](size_t k, uint8_t* rgb) { convert565(*words.u16(2 * k), rgb); });
}

}  // namespace

std::optional<SheetFile> sheetFileOf(const WCHAR* path) {
  if (path == nullptr) return std::nullopt;
  const size_t length = textLength(path);
  if (endsWithIgnoringCase(path, length, ".dtx.zip") || endsWithIgnoringCase(path, length, ".dtx"))
    return SheetFile::Packed;
  if (endsWithIgnoringCase(path, length, ".dmm")) return SheetFile::Dmm;
  return std::nullopt;
}

bool buildSheet(SheetHandle& sheet) {
  const ByteView view = sheet.sheet();
  const auto header = readSheetHeader(view);
  if (!header || !header->accepted()) return false;
  sheet.sheetKind = static_cast<SheetKind>(header->kind);
  sheet.frameCount = header->frameCount;
  if (sheet.frameCount < 0) return false;
  switch (sheet.sheetKind) {
    case SheetKind::Atlas4444: return buildAtlas(sheet);
    case SheetKind::Span565: return buildSpanFrames(sheet, kSheetHeaderBytes);
    case SheetKind::SpanIndexed:
      if (view.size() < kSheetHeaderBytes + kSheetPaletteBytes) return false;
      buildHostPalette(sheet);
      return buildSpanFrames(sheet, kSheetHeaderBytes + kSheetPaletteBytes);
    case SheetKind::InlineSpan565: break;
  }
  return false;
}

ResultCode openPackedSheet(int32_t mode, const WCHAR* path, const uint8_t* data, int32_t size,
                           std::unique_ptr<SheetHandle>& out) {
  auto sheet = std::make_unique<SheetHandle>();
  sheet->openMode = mode;
  {
    // Mode 0 alone reads the file: every other value is FromMemory here. The
    // other plugins read the mode their own ways (a bit, a value), on purpose.
    PackedStream stream;
    const ResultCode read = mode == static_cast<int32_t>(OpenMode::FromFile) ? readPackedFile(path, stream)
                                                                             : takePackedMemory(data, size, stream);
    if (read != ResultCode::Ok) return read;
    auto unpacked = unpackSheet(stream.bytes, stream.length, stream.declaredLength);
    if (!unpacked) return ResultCode::BadFormat;
    sheet->sheetData = std::move(*unpacked);
  }  // a stream read from the file is released here
  if (!buildSheet(*sheet)) return ResultCode::BadFormat;
  out = std::move(sheet);
  return ResultCode::Ok;
}

ResultCode openDmm(int32_t mode, const WCHAR* path, std::unique_ptr<SheetHandle>& out) {
  // The mode is not consulted: a .dmm is always read from its path.
  FileHandle file = openForReading(path);
  if (!file.valid()) return ResultCode::BadFormat;
  uint8_t prefixByte = 0;
  if (!readExactly(file, &prefixByte, 1)) return ResultCode::BadFormat;
  const int32_t prefixCount = static_cast<int8_t>(prefixByte);
  if (prefixCount < 0) return ResultCode::BadFormat;  // the body would begin before the file
  const uint32_t bodyOffset = 1 + kDmmPrefixEntryBytes * static_cast<uint32_t>(prefixCount);
  const auto size = fileSize(file);
  // The body must hold at least its head; a prefix that runs past the end leaves none.
  if (!size || *size < bodyOffset || *size - bodyOffset < kDmmBodyHead) return ResultCode::BadFormat;
  const uint32_t bodyLength = *size - bodyOffset;

  auto sheet = std::make_unique<SheetHandle>();
  sheet->openMode = mode;
  sheet->sheetData = HeapBytes::allocate(bodyLength);
  const auto got = readAt(file, bodyOffset, sheet->sheetData.data(), bodyLength);
  if (!got || *got != bodyLength) return ResultCode::BadFormat;
  file.reset();
  const DmmHead head = *readDmmHead(sheet->sheet());
  // The format's rule is "not both non-zero": a body that begins 1, 0 or 0, 7
  // is taken, only 1, 1 and the like are refused. Not "both must be zero".
  if (head.lead0 != 0 && head.lead1 != 0) return ResultCode::BadFormat;
  sheet->sheetKind = SheetKind::InlineSpan565;
  sheet->frameCount = 1;
  out = std::move(sheet);
  return ResultCode::Ok;
}
