// Pictures: their frames' sizes, palettes and pixels.
#include <cstring>

#include "failure.h"
#include "formats.h"
#include "handles.h"
#include "opening.h"
#include "picture.h"

using namespace plughost;
using namespace plughost::capi;

namespace {

// Copies at most N - 1 bytes and always ends the text with a zero: into an 8-byte array, a 10-byte
// name keeps its first 7 bytes.
template <size_t N>
void copyName(char (&to)[N], const std::string& from) {
  const size_t n = std::min(from.size(), N - 1);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// The frame decoded and checked, kept in the picture (its mutex held by the caller).
plughost_status loadFrame(Picture& picture, int32_t index) {
  // Refused before the plugin is asked: a picture of 3 frames takes indexes 0 to 2. Since no
  // negative index gets past here, -1 can safely mean "no frame kept" below.
  if (index < 0 || index >= picture.frameCount)
    return fail(PLUGHOST_OUT_OF_RANGE,
                "frame " + std::to_string(index) + " of a picture of " + std::to_string(picture.frameCount));
  if (picture.frameIndex == index) return PLUGHOST_OK;
  // The kept frame is forgotten before the new one is decoded. If the decoding fails or throws,
  // frameIndex stays -1, and the next call decodes again instead of serving a half-filled frame.
  // Asking for frames in turn back and forth therefore decodes each time.
  picture.frameIndex = -1;
  picture.frame = Frame{};
  const std::string& plugin = picture.handle.owner().name;
  CallError error;
  if (!fetchFrame(picture.handle, index, picture.frame, error)) {
    const std::string words = formats::codeWords("GetImage", error.code, plugin);
    return fail(PLUGHOST_FORMAT_ERROR,
                plugin + " GetImage " + std::string(failureCodeName(error.code)) + " at frame " +
                    std::to_string(index) + ": " + (words.empty() ? error.detail : words),
                {plugin, "GetImage", failureCodeName(error.code)});
  }
  // The index is recorded only after this check, so the calls that read view.pixels never see a
  // view that failed it, even when the same frame is asked for twice.
  if (!pictures::viewIsReadable(picture.frame.view))
    return fail(PLUGHOST_TOO_LARGE, "frame " + std::to_string(index) + " is too large to be held in memory");
  picture.frameIndex = index;
  return PLUGHOST_OK;
}

// The sizes are computed in 64 bits. A 10 x 4 Rgb frame has 40 pixels: 120 bytes as delivered and
// 160 as RGBA.
plughost_frame_info frameInfo(const PixelView& view) {
  const auto bpp = static_cast<uint32_t>(bytesPerPixel(view.type));
  const uint64_t pixels = uint64_t{view.width} * view.height;
  return {view.width, view.height, static_cast<plughost_colour>(view.type), bpp, pixels * bpp, pixels * 4};
}

// The body of a frame call: the picture looked up, locked, the frame loaded,
// then fn(view) with the frame's view.
template <class F>
plughost_status withFrame(plughost_picture* handle, int32_t index, F&& fn) {
  return guarded([&] {
    const auto picture = findPicture(handle);
    if (!picture) return fail(PLUGHOST_BAD_HANDLE, "not an open picture");
    // The lock is held until fn returns, because the view points into the kept frame and another
    // thread's call could replace that frame. It is declared after the shared owner and so
    // released before it: if the picture was closed meanwhile, its mutex is unlocked before it is
    // destroyed.
    std::lock_guard lock(picture->mutex);
    if (const plughost_status status = loadFrame(*picture, index); status != PLUGHOST_OK) return status;
    return fn(*picture, picture->frame.view);
  });
}

// Checks the caller's buffer against the bytes a call writes.
plughost_status roomFor(uint64_t needed, const void* buffer, size_t capacity, uint64_t* written) {
  // Tested first, because a buffer that is too small is answered by writing the needed size here.
  // A caller can thus ask for the size with a null buffer and capacity 0: a 2 x 2 RGBA frame gives
  // PLUGHOST_BUFFER_TOO_SMALL with 16 in *written. A null buffer counts as an error of its own
  // only when the capacity claims to be enough.
  if (written == nullptr) return fail(PLUGHOST_NULL_ARGUMENT, "no place for the byte count");
  if (needed > capacity) {
    *written = needed;
    return fail(PLUGHOST_BUFFER_TOO_SMALL,
                "the buffer holds " + std::to_string(capacity) + " bytes, not the " + std::to_string(needed));
  }
  if (buffer == nullptr && needed != 0) return fail(PLUGHOST_NULL_ARGUMENT, "no buffer");
  return PLUGHOST_OK;
}

}  // namespace

extern "C" {

PLUGHOST_API plughost_status plughost_picture_close(plughost_picture* picture) {
  return guarded([&] {
    // The owner taken out of the table is dropped at once, outside the table's lock. The picture
    // is destroyed here unless another thread is still inside a call on it; then that call's owner
    // is the last one.
    if (!HandleTable<Picture>::instance().remove(picture)) return fail(PLUGHOST_BAD_HANDLE, "not an open picture");
    return PLUGHOST_OK;
  });
}

PLUGHOST_API plughost_status plughost_picture_info_get(plughost_picture* handle, plughost_picture_info* out) {
  return guarded([&] {
    // No picture lock is needed: the frame count, the default transparency and the handle's owner
    // are set before the picture is published, and no call here changes them.
    const auto picture = findPicture(handle);
    if (!picture) return fail(PLUGHOST_BAD_HANDLE, "not an open picture");
    if (out == nullptr) return fail(PLUGHOST_NULL_ARGUMENT, "no place for the information");
    *out = plughost_picture_info{picture->frameCount, picture->indexZero ? 1 : 0, {}};
    copyName(out->plugin, picture->handle.owner().name);
    return PLUGHOST_OK;
  });
}

PLUGHOST_API plughost_status plughost_frame_info_get(plughost_picture* picture, int32_t frame,
                                                     plughost_frame_info* out) {
  if (out == nullptr) return fail(PLUGHOST_NULL_ARGUMENT, "no place for the information");
  return withFrame(picture, frame, [&](Picture&, const PixelView& view) {
    *out = frameInfo(view);
    return PLUGHOST_OK;
  });
}

// Packs 256 four-byte entries into 256 three-byte ones. Entry 2 is read from bytes 9 to 11 of the
// delivered palette and written to bytes 6 to 8, filling 768 bytes in all.
PLUGHOST_API plughost_status plughost_frame_palette(plughost_picture* picture, int32_t frame, uint8_t palette[768]) {
  if (palette == nullptr) return fail(PLUGHOST_NULL_ARGUMENT, "no place for the palette");
  return withFrame(picture, frame, [&](Picture&, const PixelView& view) {
    if (view.type != ColourType::Indexed || view.palette == nullptr)
      return fail(PLUGHOST_FORMAT_ERROR, "the frame has no palette", {"", "", "NoPalette"});
    // Byte 0 of each delivered entry differs between plugins: red, green, blue follow it.
    for (size_t i = 0; i < 256; ++i) std::memcpy(palette + 3 * i, view.palette + 4 * i + 1, 3);
    return PLUGHOST_OK;
  });
}

PLUGHOST_API plughost_status plughost_frame_pixels(plughost_picture* picture, int32_t frame, void* buffer,
                                                   size_t capacity, uint64_t* written) {
  return withFrame(picture, frame, [&](Picture&, const PixelView& view) {
    // The pixels are given in the frame's own colour type, as one block without gaps between rows.
    const uint64_t needed = frameInfo(view).pixel_bytes;
    if (const plughost_status status = roomFor(needed, buffer, capacity, written); status != PLUGHOST_OK) return status;
    if (needed != 0) std::memcpy(buffer, view.pixels, static_cast<size_t>(needed));
    *written = needed;
    return PLUGHOST_OK;
  });
}

PLUGHOST_API plughost_status plughost_frame_rgba(plughost_picture* picture, int32_t frame, uint32_t flags, void* buffer,
                                                 size_t capacity, uint64_t* written) {
  return withFrame(picture, frame, [&](Picture& owner, const PixelView& view) {
    const uint64_t needed = frameInfo(view).rgba_bytes;
    if (const plughost_status status = roomFor(needed, buffer, capacity, written); status != PLUGHOST_OK) return status;
    if (needed == 0) {
      *written = 0;
      return PLUGHOST_OK;
    }
    pictures::Transparency transparency;
    // Index 0 becomes transparent only when the picture's format does so by default and the caller
    // has not asked for an opaque result.
    transparency.indexZero = owner.indexZero && (flags & PLUGHOST_RGBA_OPAQUE) == 0;
    auto* out = static_cast<uint8_t*>(buffer);
    const size_t rowBytes = size_t{view.width} * 4;
    for (uint32_t y = 0; y < view.height; ++y) pictures::rgbaRow(view, y, transparency, out + y * rowBytes);
    *written = needed;
    return PLUGHOST_OK;
  });
}

PLUGHOST_API plughost_status plughost_frame_rows(plughost_picture* picture, int32_t frame, uint32_t flags,
                                                 uint8_t* const* rows, uint32_t row_count) {
  return withFrame(picture, frame, [&](Picture&, const PixelView& view) {
    if (rows == nullptr && view.height != 0) return fail(PLUGHOST_NULL_ARGUMENT, "no rows");
    // The count must match exactly; a larger one is refused too. The rows carry no sizes, so the
    // caller must make each at least width times the bytes per pixel, or width * 4 when Rgb is
    // widened.
    if (row_count != view.height)
      return fail(PLUGHOST_BUFFER_TOO_SMALL,
                  std::to_string(row_count) + " rows given for a frame of " + std::to_string(view.height));
    const size_t bpp = static_cast<size_t>(bytesPerPixel(view.type));
    const size_t rowBytes = size_t{view.width} * bpp;
    // The flag affects Rgb frames only; for other types it is ignored and the rows are copied
    // unchanged.
    const bool widen = view.type == ColourType::Rgb && (flags & PLUGHOST_ROWS_RGB_AS_4) != 0;
    // All row pointers are checked before the first copy, so a null one leaves every row
    // untouched.
    for (uint32_t y = 0; y < view.height; ++y)
      if (rows[y] == nullptr) return fail(PLUGHOST_NULL_ARGUMENT, "row " + std::to_string(y) + " is null");
    for (uint32_t y = 0; y < view.height; ++y) {
      const uint8_t* from = view.pixels + y * rowBytes;
      uint8_t* to = rows[y];
      if (!widen) {
        std::memcpy(to, from, rowBytes);
        continue;
      }
      pictures::widenRgbRow(from, to, view.width);
    }
    return PLUGHOST_OK;
  });
}

}  // extern "C"
