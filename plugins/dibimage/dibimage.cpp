// dibimage: uncompressed 8-bit and 24-bit Windows bitmaps (.bmp). A bitmap is
// one image: 8 bits as an Indexed image with its colour table as palette,
// 24 bits as an Rgb image.
#include <memory>

#include "bitmap_format.h"
#include "entry.h"
#include "file_read.h"

namespace {

ResultCode openBitmap(PluginHandle* handleOut, int32_t* kindOut, int32_t mode, const WCHAR* path, const uint8_t* data,
                      int32_t size) {
  // The header tests run on the head in both modes and read no byte beyond size.
  if (size < kBitmapHeadMinimum || data == nullptr) return ResultCode::BadFormat;
  const ByteView head(data, static_cast<size_t>(size));
  if (!headAccepted(head)) return ResultCode::BadFormat;

  auto bitmap = std::make_unique<BitmapHandle>();
  bitmap->openMode = mode;
  // Bit 0 alone decides: clear reads the file, set borrows the host's bytes.
  // The other plugins read the mode their own ways (a value, zero or not) on
  // purpose.
  if ((mode & 1) == 0) {
    if (path == nullptr) return ResultCode::Failed;
    uint32_t got = 0;
    const WholeRead read = readWholeFileInto(
        path, kSequentialScan, 0, 0xFFFFFFFFu,
        [&](uint32_t fileBytes) {
          bitmap->ownedData = ProcessHeapBytes::allocate(fileBytes);  // not cleared: the read fills what is looked at
          return bitmap->ownedData.data();
        },
        got);
    if (read != WholeRead::Read && read != WholeRead::ShortRead) return ResultCode::Failed;
    bitmap->bitmapData = ByteView(bitmap->ownedData.data(), got);
  } else {
    bitmap->bitmapData = head;  // borrowed: the host keeps it valid until Close
  }

  *kindOut = static_cast<int32_t>(ContentKind::SingleImage);
  *handleOut = bitmap.release();
  return ResultCode::Ok;
}

ResultCode decodeBitmap(const BitmapHandle& bitmap, ImageHeader* header, ImageBuffers* buffers) {
  const ByteView content = bitmap.bitmapData;
  if (!hasBitmapMagic(content)) return ResultCode::BadFormat;

  BitmapLayout layout;
  const LayoutStatus status = readLayout(content, layout);
  if (status == LayoutStatus::NoHeader) return ResultCode::BadFormat;
  header->width = layout.width;  // written before a depth or limit refusal as well
  header->height = layout.height;
  if (status != LayoutStatus::Served) return ResultCode::BadFormat;

  GlobalBlock palette;
  if (layout.bitsPerPixel == 8) {
    palette = GlobalBlock::allocate(kPaletteBytes);
    BlockLock lock(palette);
    fillPalette(layout, lock.bytes());
  }
  GlobalBlock pixels = GlobalBlock::allocate(layout.pixelBytes);
  {
    BlockLock lock(pixels);
    convertRows(layout, lock.bytes());
  }

  header->pixelBytes = static_cast<int32_t>(layout.pixelBytes);
  if (layout.bitsPerPixel == 8) {
    header->colourType = static_cast<int32_t>(ColourType::Indexed);
    header->bitsPerPixel = 8;
    header->paletteEntries = layout.paletteEntries;
  } else {
    header->colourType = static_cast<int32_t>(ColourType::Rgb);
    header->bitsPerPixel = 24;
    header->paletteEntries = 0;
  }
  header->extra1 = -1;
  header->extra2 = -1;
  buffers->pixels = pixels.release();
  buffers->palette = palette.release();  // null for 24 bits
  return ResultCode::Ok;
}

}  // namespace

ORVA_TEXT_ENTRIES(kDibimageExtensions, kDibimageAbout)

ORVA_EXPORT ResultCode ORVA_CALL ORVA_ENTRY(Open)(PluginHandle* handleOut, int32_t* kindOut, int32_t mode,
                                                  const WCHAR* path, const uint8_t* data, int32_t size, void*) {
  return guardEntry([&] { return openBitmap(handleOut, kindOut, mode, path, data, size); });
}

// Every index yields the bitmap's one image.
ORVA_EXPORT ResultCode ORVA_CALL ORVA_ENTRY(GetImage)(PluginHandle handle, ImageHeader* header, ImageBuffers* buffers,
                                                      int32_t) {
  return guardEntry([&] {
    if (handle == nullptr) return ResultCode::NoHandle;
    return decodeBitmap(*static_cast<const BitmapHandle*>(handle), header, buffers);
  });
}

ORVA_EXPORT ResultCode ORVA_CALL ORVA_ENTRY(Close)(PluginHandle handle) {
  return guardEntry([&] {
    if (handle == nullptr) return ResultCode::NoHandle;
    delete static_cast<BitmapHandle*>(handle);  // frees a FromFile copy, never borrowed bytes
    return ResultCode::Ok;
  });
}
