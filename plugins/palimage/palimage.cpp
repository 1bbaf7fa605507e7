// palimage: 8-bit paletted sprites (.spr). Every frame is an Indexed image
// with the file's 256-entry palette.
#include <cstring>
#include <memory>

#include "entry.h"
#include "file_read.h"
#include "host_palette.h"
#include "sprite_format.h"

namespace {

ResultCode openSprite(PluginHandle* handleOut, int32_t* kindOut, int32_t mode, const WCHAR* path, const uint8_t* data,
                      int32_t size) {
  // The header tests run on the head in both modes.
  if (size < kSpriteHeadMinimum || data == nullptr) return ResultCode::BadFormat;
  const ByteView head(data, static_cast<size_t>(size));
  if (data[0] != 'S' || data[1] != 'P') return ResultCode::BadFormat;
  const auto layout = spriteLayout(data[2], data[3]);
  if (!layout) return ResultCode::BadFormat;
  const int32_t frameCount = *head.i16(4);
  if (frameCount <= 0) return ResultCode::BadFormat;

  auto sprite = std::make_unique<SpriteHandle>();
  sprite->openMode = mode;
  sprite->layout = *layout;
  sprite->frameCount = frameCount;
  // The mode is read as a value: 0 reads the file, 1 takes the host's bytes,
  // anything else is refused. The other plugins read it their own ways (a
  // bit, zero or not) on purpose.
  if (mode == static_cast<int32_t>(OpenMode::FromFile)) {
    auto content = readWholeFile(path);
    if (!content) return ResultCode::Failed;
    sprite->ownedData = std::move(*content);
    sprite->spriteData = sprite->ownedData.view();
  } else if (mode == static_cast<int32_t>(OpenMode::FromMemory)) {
    sprite->spriteData = head;  // borrowed: the host keeps it valid until Close
  } else {
    return ResultCode::BadFormat;
  }
  if (!walkFrames(*sprite)) return ResultCode::BadFormat;

  *kindOut = static_cast<int32_t>(frameCount == 1 ? ContentKind::SingleImage : ContentKind::MultiImage);
  *handleOut = sprite.release();
  return ResultCode::Ok;
}

ResultCode imageInfo(const SpriteHandle& sprite, ImageInfo* info, int32_t index) {
  if (index < -1 || index >= sprite.frameCount) return ResultCode::Failed;
  if (index == -1) {
    std::memset(info->reserved, 0, sizeof info->reserved);
    info->colourType = static_cast<int32_t>(ColourType::Indexed);
    info->bitsPerPixel = 8;
    info->imageCount = sprite.frameCount;
  }
  return ResultCode::Ok;
}

ResultCode decodeFrame(const SpriteHandle& sprite, ImageHeader* header, ImageBuffers* buffers, int32_t index) {
  if (index < 0 || index >= sprite.frameCount) return ResultCode::Failed;
  const ByteView area = sprite.frameArea();
  const uint32_t o = sprite.frameOffsets[static_cast<size_t>(index)];
  const int32_t width = *area.i16(o), height = *area.i16(o + 2);  // the walk checked the record's head
  if (width < 0 || height < 0) return ResultCode::Failed;
  const uint32_t pixelBytes = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);

  // The frame's own data must lie in the frame area before anything is allocated.
  std::optional<ByteView> source;
  if (isCoded(sprite.layout)) {
    const int32_t codedLength = *area.i16(o + 4);
    source = area.sub(o + 6, codedLength > 0 ? static_cast<uint32_t>(codedLength) : 0);
  } else {
    source = area.sub(o + 4, pixelBytes);
  }
  if (!source) return ResultCode::Failed;

  GlobalBlock pixels = GlobalBlock::allocate(pixelBytes);
  {
    BlockLock lock(pixels);
    if (isCoded(sprite.layout))
      expandZeroRuns(*source, lock.bytes(), pixelBytes);
    else if (pixelBytes != 0)
      std::memcpy(lock.bytes(), source->data(), pixelBytes);
  }

  GlobalBlock palette = GlobalBlock::allocate(kPaletteBytes);
  {
    BlockLock lock(palette);
    hostPaletteFromEntries(lock.bytes(), sprite.spriteData.at(sprite.paletteOffset, kSpritePaletteBytes), 256, 255,
                           StoredOrder::RedGreenBlue);
  }

  header->width = width;
  header->height = height;
  header->pixelBytes = static_cast<int32_t>(pixelBytes);
  header->colourType = static_cast<int32_t>(ColourType::Indexed);
  header->bitsPerPixel = 8;
  header->paletteEntries = 256;
  buffers->pixels = pixels.release();
  buffers->palette = palette.release();
  return ResultCode::Ok;
}

}  // namespace

ORVA_TEXT_ENTRIES(kPalimageExtensions, kPalimageAbout)

ORVA_EXPORT ResultCode ORVA_CALL ORVA_ENTRY(Open)(PluginHandle* handleOut, int32_t* kindOut, int32_t mode,
                                                  const WCHAR* path, const uint8_t* data, int32_t size, void*) {
  return guardEntry([&] { return openSprite(handleOut, kindOut, mode, path, data, size); });
}

ORVA_EXPORT ResultCode ORVA_CALL ORVA_ENTRY(GetImageInfo)(PluginHandle handle, ImageInfo* info, int32_t index) {
  return guardEntry([&] {
    if (handle == nullptr) return ResultCode::NoHandle;
    return imageInfo(*static_cast<const SpriteHandle*>(handle), info, index);
  });
}

ORVA_EXPORT ResultCode ORVA_CALL ORVA_ENTRY(GetImage)(PluginHandle handle, ImageHeader* header, ImageBuffers* buffers,
                                                      int32_t index) {
  return guardEntry([&] {
    if (handle == nullptr) return ResultCode::NoHandle;
    return decodeFrame(*static_cast<const SpriteHandle*>(handle), header, buffers, index);
  });
}

ORVA_EXPORT ResultCode ORVA_CALL ORVA_ENTRY(Close)(PluginHandle handle) {
  return guardEntry([&] {
    if (handle == nullptr) return ResultCode::NoHandle;
    delete static_cast<SpriteHandle*>(handle);  // frees the offsets and a FromFile copy, never borrowed bytes
    return ResultCode::Ok;
  });
}
