// tilesheet: Glimmerfold texture sheets (.dtx, .dtx.zip) of three kinds and
// .dmm images, exported with the Orva prefix.
#include <cstring>

#include "entry.h"
#include "sheet_format.h"

namespace {

// Open picks a reader by the path's suffix and gives the caller the SheetHandle it builds;
// GetImageInfo and GetImage read that handle without changing it, and Close deletes it. The frame
// count and sheet kind set during Open are what later calls go by. A handle must therefore come
// from Open and is dead after Close.
ResultCode openSheet(PluginHandle* handleOut, int32_t* kindOut, int32_t mode, const WCHAR* path, const uint8_t* data,
                     int32_t size) {
  const auto file = sheetFileOf(path);
  if (!file) return ResultCode::BadFormat;
  std::unique_ptr<SheetHandle> sheet;
  // Only the packed reader is given the bytes in memory; a .dmm image is opened from mode and path
  // alone.
  const ResultCode code =
      *file == SheetFile::Packed ? openPackedSheet(mode, path, data, size, sheet) : openDmm(mode, path, sheet);
  // Both outputs are still unwritten here, and the unique_ptr frees whatever a failed reader left
  // in it.
  if (code != ResultCode::Ok) return code;
  *kindOut = static_cast<int32_t>(sheet->frameCount == 1 ? ContentKind::SingleImage : ContentKind::MultiImage);
  *handleOut = sheet.release();
  return ResultCode::Ok;
}

ResultCode imageInfo(const SheetHandle& sheet, ImageInfo* info, int32_t index) {
  // Index -1 asks about the whole sheet: with 4 frames, -1 to 3 pass, -2 and 4 fail.
  if (index < -1 || index >= sheet.frameCount) return ResultCode::Failed;
  // For a frame index the answer is just Ok, and info stays as the caller passed it.
  if (index == -1) {
    std::memset(info->reserved, 0, sizeof info->reserved);
    switch (sheet.sheetKind) {
      case SheetKind::Atlas4444:
        info->colourType = static_cast<int32_t>(ColourType::Rgba);
        info->bitsPerPixel = 32;
        break;
      case SheetKind::SpanIndexed:
        info->colourType = static_cast<int32_t>(ColourType::Indexed);
        info->bitsPerPixel = 8;
        break;
      case SheetKind::Span565:
      case SheetKind::InlineSpan565:
        info->colourType = static_cast<int32_t>(ColourType::Rgb);
        info->bitsPerPixel = 24;
        break;
    }
    info->imageCount = sheet.frameCount;
  }
  return ResultCode::Ok;
}

}  // namespace

ORVA_TEXT_ENTRIES(kTilesheetExtensions, kTilesheetAbout)

ORVA_EXPORT ResultCode ORVA_CALL ORVA_ENTRY(Open)(PluginHandle* handleOut, int32_t* kindOut, int32_t mode,
                                                  const WCHAR* path, const uint8_t* data, int32_t size, void*) {
  return guardEntry([&] { return openSheet(handleOut, kindOut, mode, path, data, size); });
}

ORVA_EXPORT ResultCode ORVA_CALL ORVA_ENTRY(GetImageInfo)(PluginHandle handle, ImageInfo* info, int32_t index) {
  return guardEntry([&] {
    if (handle == nullptr) return ResultCode::NoHandle;
    return imageInfo(*static_cast<const SheetHandle*>(handle), info, index);
  });
}

ORVA_EXPORT ResultCode ORVA_CALL ORVA_ENTRY(GetImage)(PluginHandle handle, ImageHeader* header, ImageBuffers* buffers,
                                                      int32_t index) {
  return guardEntry([&] {
    if (handle == nullptr) return ResultCode::NoHandle;
    return decodeFrame(*static_cast<const SheetHandle*>(handle), header, buffers, index);
  });
}

ORVA_EXPORT ResultCode ORVA_CALL ORVA_ENTRY(Close)(PluginHandle handle) {
  return guardEntry([&] {
    if (handle == nullptr) return ResultCode::NoHandle;
    // The cast restores the type that Open released, so that its destructor runs.
    delete static_cast<SheetHandle*>(handle);  // the sheet, the palette and the offset table with it
    return ResultCode::Ok;
  });
}
