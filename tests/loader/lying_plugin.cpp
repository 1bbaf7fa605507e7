// A plugin that breaks the contract on purpose, for the host library's
// checks. Built twice: as an image plugin and (LYING_ARCHIVE) as an archive
// plugin. Opened FromMemory, the first byte of the data picks the lie:
//   image    'g' a good 2 x 2 Rgba image   'p' a pixel block one byte short
//            'i' Indexed without palette   'c' an unknown colour type
//            'n' a negative width          'm' GetImageInfo reports -1 images
//   archive  'g' two good entries, the second name filling all 260 units
//            'l' three members listed in a block of two entries
// GetImageInfo(-1) of a good image reports the handles open in the plugin as
// its bits per pixel, so that a test can see when a handle was closed.
#include <cstdint>
#include <cstring>

#include "orva_exports.h"
#include "win32.h"

#define LIE_EXPORT ORVA_EXPORT ResultCode ORVA_CALL

namespace {

struct Handle {
  uint8_t lie;
};
int openHandles = 0;

HGLOBAL block(size_t bytes) { return GlobalAlloc(GMEM_ZEROINIT, bytes); }

}  // namespace

LIE_EXPORT GetPluginInfo(PluginInfo* info) {
  std::memset(info, 0, sizeof *info);
  info->code1 = 1;
  info->code2 = 4;
  const char16_t text[] = u"*.lie";
  for (size_t i = 0; i < sizeof text / sizeof text[0]; ++i) info->extensions[i] = static_cast<WCHAR>(text[i]);
  return ResultCode::Ok;
}

LIE_EXPORT About(int32_t* flag, WCHAR* text, void*) {
  *flag = 1;
  text[0] = 0;
  return ResultCode::Ok;
}

LIE_EXPORT Open(PluginHandle* handleOut, int32_t* kindOut, int32_t, const WCHAR*, const uint8_t* data, int32_t size,
                void*) {
  if (data == nullptr || size < 1) return ResultCode::BadFormat;
  *handleOut = new Handle{data[0]};
  ++openHandles;
#ifdef LYING_ARCHIVE
  *kindOut = static_cast<int32_t>(ContentKind::Archive);
#else
  *kindOut = static_cast<int32_t>(ContentKind::SingleImage);
#endif
  return ResultCode::Ok;
}

LIE_EXPORT Close(PluginHandle handle) {
  if (handle == nullptr) return ResultCode::NoHandle;
  delete static_cast<Handle*>(handle);
  --openHandles;
  return ResultCode::Ok;
}

#ifdef LYING_ARCHIVE

LIE_EXPORT GetFileList(PluginHandle handle, ListCounts* counts, HGLOBAL* extra, HGLOBAL* entries) {
  const uint8_t lie = static_cast<Handle*>(handle)->lie;
  *counts = {lie == 'l' ? 3 : 2, 0};
  *extra = block(1);
  *entries = block(2 * sizeof(FileEntry));
  FileEntry entry[2] = {};
  entry[0].index = 0;
  entry[0].name[0] = 'a';
  entry[0].firstSize = entry[0].secondSize = 7;
  entry[1].index = 1;
  for (WCHAR& unit : entry[1].name) unit = 'b';  // no terminator inside the name
  std::memcpy(*entries, entry, sizeof entry);
  return ResultCode::Ok;
}

LIE_EXPORT GetFile(PluginHandle, int32_t, int32_t index, HGLOBAL* member, void*) {
  if (index < 0 || index > 1) return ResultCode::NoHandle;
  *member = block(7);
  return ResultCode::Ok;
}

#else

LIE_EXPORT GetImageInfo(PluginHandle handle, ImageInfo* info, int32_t index) {
  if (index != -1) return ResultCode::Failed;
  std::memset(info, 0, sizeof *info);
  info->colourType = static_cast<int32_t>(ColourType::Rgba);
  info->bitsPerPixel = openHandles;
  info->imageCount = static_cast<Handle*>(handle)->lie == 'm' ? -1 : 1;
  return ResultCode::Ok;
}

LIE_EXPORT GetImage(PluginHandle handle, ImageHeader* header, ImageBuffers* buffers, int32_t) {
  const uint8_t lie = static_cast<Handle*>(handle)->lie;
  std::memset(header, 0, sizeof *header);
  header->width = lie == 'n' ? -2 : 2;
  header->height = 2;
  header->colourType = static_cast<int32_t>(lie == 'i' ? ColourType::Indexed : ColourType::Rgba);
  if (lie == 'c') header->colourType = 5;
  header->bitsPerPixel = lie == 'i' ? 8 : 32;
  header->pixelBytes = lie == 'i' ? 4 : 16;
  buffers->pixels = block(lie == 'p' ? 15 : static_cast<size_t>(header->pixelBytes));
  buffers->palette = nullptr;
  return ResultCode::Ok;
}

#endif
