// Opening: the suffix dispatch, reading and unpacking packed sheets, the
// header and layout checks, the frame offsets, the kind-0 tile reordering,
// the kind-2 palette, and .dmm files.
#include <zlib.h>

#include <cstring>

#include "file_read.h"
#include "path_text.h"
#include "sheet_format.h"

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
  const int32_t streamLength = static_cast<int32_t>(*size - 4);  // a size of 2 GiB and more goes negative
  if (*size < 4 || streamLength < static_cast<int32_t>(kPackedMinimum - 4)) return ResultCode::BadFormat;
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
  stream.bytes = data + 4;  // read once by uncompress, not kept
  stream.length = static_cast<uint32_t>(streamLength);
  return ResultCode::Ok;
}

// Unpacks the stream in one call into a buffer of the declared length; the
// sheet keeps the number of bytes actually produced.
ResultCode unpack(const PackedStream& stream, HeapBytes& sheet) {
  if (stream.declaredLength < 0) return ResultCode::BadFormat;
  sheet = HeapBytes::allocate(static_cast<uint32_t>(stream.declaredLength));
  uLongf produced = static_cast<uLongf>(stream.declaredLength);
  if (uncompress(sheet.data(), &produced, stream.bytes, static_cast<uLong>(stream.length)) != Z_OK)
    return ResultCode::BadFormat;
  sheet.shrink(static_cast<size_t>(produced));
  return ResultCode::Ok;
}

// Rewrites the stored tiles (row-major tile order, each tile's 256 rows of
// 512 bytes in turn) into one plain image of TW x 256 by TH x 256 pixels.
void reorderTiles(uint8_t* area, uint32_t tileColumns, uint32_t tileRows) {
  if (tileColumns == 0 || tileRows == 0) return;
  const size_t areaBytes = size_t{tileColumns} * tileRows * kTileBytes;
  const size_t imageRowBytes = size_t{tileColumns} * kTileRowBytes;
  HeapBytes scratch = HeapBytes::allocate(areaBytes);
  const uint8_t* from = area;
  for (uint32_t ty = 0; ty < tileRows; ++ty)
    for (uint32_t tx = 0; tx < tileColumns; ++tx)
      for (uint32_t r = 0; r < kTileSide; ++r, from += kTileRowBytes)
        std::memcpy(scratch.data() + (size_t{ty} * kTileSide + r) * imageRowBytes + size_t{tx} * kTileRowBytes, from,
                    kTileRowBytes);
  std::memcpy(area, scratch.data(), areaBytes);
}

bool buildAtlas(SheetHandle& sheet) {
  const ByteView view = sheet.sheet();
  const uint64_t n = static_cast<uint64_t>(sheet.frameCount);
  const uint64_t dimensions = kSheetHeaderBytes + kAtlasRecordBytes * n;
  if (!view.has(dimensions, kAtlasDimensionBytes)) return false;
  const uint32_t tileColumns = *view.u8(dimensions + 1);  // bits 8 to 15 of the sheet width
  const uint32_t tileRows = *view.u8(dimensions + 5);     // bits 8 to 15 of the sheet height
  const uint64_t area = dimensions + kAtlasDimensionBytes;
  // At most 255 x 255 tiles: the product cannot wrap in 64 bits, and an area
  // that fits the sheet also fits a signed 32-bit length.
  if (!view.has(area, uint64_t{tileColumns} * tileRows * kTileBytes)) return false;
  sheet.frameOffsets.resize(static_cast<size_t>(n));
  for (uint64_t i = 0; i < n; ++i)
    sheet.frameOffsets[static_cast<size_t>(i)] = static_cast<uint32_t>(kSheetHeaderBytes + kAtlasRecordBytes * i);
  reorderTiles(sheet.sheetData.data() + area, tileColumns, tileRows);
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
  for (uint64_t i = 0; i < n; ++i) {
    if (!view.has(offset, kSpanFrameHead)) return false;
    sheet.frameOffsets[static_cast<size_t>(i)] = static_cast<uint32_t>(offset);
    offset += kSpanFrameHead + uint64_t{kSpanBytes} * *view.u32(offset + 22);
    if (offset > view.size()) return false;
  }
  sheet.pixelBase = static_cast<uint32_t>(offset + kPixelGapBytes);  // offset is below 2^31
  return true;
}

void buildHostPalette(SheetHandle& sheet) {
  const uint8_t* words = sheet.sheet().at(kSheetHeaderBytes, kSheetPaletteBytes);
  auto& palette = sheet.hostPalette.emplace();
  for (size_t k = 0; k < 256; ++k) {
    palette[4 * k] = 0;
    convert565(loadU16(words + 2 * k), &palette[4 * k + 1]);
  }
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
  if (view.size() < kSheetHeaderBytes) return false;
  const uint8_t version = *view.u8(0), kind = *view.u8(1);
  if ((version != 5 && version != 6) || kind > 2) return false;
  sheet.sheetKind = static_cast<SheetKind>(kind);
  sheet.frameCount = *view.i32(2);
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
    PackedStream stream;
    const ResultCode read = mode == static_cast<int32_t>(OpenMode::FromFile) ? readPackedFile(path, stream)
                                                                             : takePackedMemory(data, size, stream);
    if (read != ResultCode::Ok) return read;
    const ResultCode unpacked = unpack(stream, sheet->sheetData);
    if (unpacked != ResultCode::Ok) return unpacked;
  }  // a stream read from the file is released here
  if (!buildSheet(*sheet)) return ResultCode::BadFormat;
  out = std::move(sheet);
  return ResultCode::Ok;
}

ResultCode openDmm(int32_t mode, const WCHAR* path, std::unique_ptr<SheetHandle>& out) {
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
  const uint8_t* lead = sheet->sheetData.data();
  if (lead[0] != 0 && lead[1] != 0) return ResultCode::BadFormat;
  sheet->sheetKind = SheetKind::InlineSpan565;
  sheet->frameCount = 1;
  out = std::move(sheet);
  return ResultCode::Ok;
}
