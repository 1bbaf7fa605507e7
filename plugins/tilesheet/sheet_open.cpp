// Opening: the suffix dispatch, and the checks of an unpacked sheet: its
// header and layout, the frame offsets, the kind-2 palette.
#include "host_palette.h"
#include "path_text.h"
#include "sheet_format.h"

namespace {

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
