/*
 * Writes a run of frames as one animated PNG that loops forever. The limits are checked first;
 * then come the header, the animation control and any palette, all before the first image data, as
 * the format requires. Each non-empty frame is placed on a fresh canvas, shrunk if asked, and
 * written after its own frame control. One sequence counter runs through the frame controls and
 * the later frames' data.
 */
#include "apng_encode.h"

#include "canvas.h"
#include "png_chunks.h"
#include "png_encode.h"
#include "thumbnail.h"

namespace plughost::pictures {

namespace {

constexpr uint32_t kPngSideLimit = 0x7fffffff;

void frameControl(PngChunks& png, uint32_t& sequence, uint32_t width, uint32_t height, uint32_t fps) {
  std::vector<uint8_t> data;
  putBigEndian32(data, sequence++);
  putBigEndian32(data, width);
  putBigEndian32(data, height);
  putBigEndian32(data, 0);  // x offset
  putBigEndian32(data, 0);  // y offset
  // The delay is a fraction: 25 fps is stored as 1/25, which is 40 ms. The denominator has 16
  // bits, hence encodeAnimation's upper limit on fps.
  putBigEndian16(data, 1);  // delay: 1 / fps seconds
  putBigEndian16(data, static_cast<uint16_t>(fps));
  data.push_back(0);  // dispose: none (every frame covers the canvas)
  data.push_back(0);  // blend: source
  png.chunk("fcTL", data.data(), data.size());
}

}  // namespace

bool encodeAnimation(std::span<const PixelView> frames, const AnimationOptions& options, std::vector<uint8_t>& out,
                     std::string& error) {
  out.clear();
  if (options.fps == 0 || options.fps > 0xffff) {
    error = "frames per second must be 1 to 65535";
    return false;
  }
  FrameCell cell;
  if (!frameCell(frames, cell, error)) return false;
  const uint32_t width = cell.width, height = cell.height, count = cell.count;
  const Transparency& transparency = options.transparency;
  const ColourType type = canvasType(frames, transparency);
  const uint64_t canvasBytes = uint64_t{width} * height * static_cast<uint64_t>(bytesPerPixel(type));
  // Sides within the limit multiply to less than 2^62, so even four bytes per pixel fit in 64
  // bits; a larger side is refused whatever the product came to.
  if (width > kPngSideLimit || height > kPngSideLimit || canvasBytes > SIZE_MAX / 4) {
    error = "canvas too large";
    return false;
  }
  return writeWholeFile(out, error, [&] {
    const Size size = options.maxSide == 0 ? Size{width, height} : thumbnailSize(width, height, options.maxSide);
    const uint8_t* palette = firstPicture(frames)->palette;
    PngChunks png(out);
    png.signature();
    // The shrunk frames' type: what shrinking gives for the canvas's type.
    const bool shrinking = size.width != width || size.height != height;
    // The header is written before any frame is shrunk, so the type is worked out ahead and must
    // match what shrinkTo delivers. An indexed canvas becomes Rgba when index zero is transparent,
    // else Rgb.
    ColourType fileType = type;
    if (shrinking)
      fileType = type == ColourType::Rgba || (type == ColourType::Indexed && transparency.indexZero) ? ColourType::Rgba
                                                                                                     : ColourType::Rgb;
    png.header(size.width, size.height, fileType);
    std::vector<uint8_t> control;
    putBigEndian32(control, count);
    putBigEndian32(control, 0);  // plays: forever
    png.chunk("acTL", control.data(), control.size());
    if (fileType == ColourType::Indexed) png.palette(palette, transparency.indexZero);

    uint32_t sequence = 0;
    bool first = true;
    Picture shrunk;
    for (const PixelView& frame : frames) {
      if (frame.width == 0 || frame.height == 0) continue;
      Picture canvas = blankCanvas(width, height, type, palette);
      placeFrame(canvas, frame, 0, 0, transparency);
      PixelView image = canvas.view();
      if (shrinking) {
        if (!shrinkTo(image, size, transparency, shrunk, error)) return false;
        image = shrunk.view();
      }
      frameControl(png, sequence, size.width, size.height, options.fps);
      // The first written frame gets no counter because it is the PNG's ordinary image data, which
      // carries no sequence number. Later frames number theirs: controls 0 and 1, then data from
      // 2. Empty frames are skipped above without using up that first place.
      if (!png.imageData(image, {clampLevel(options.level), false}, first ? nullptr : &sequence, error)) return false;
      first = false;
    }
    png.end();
    return true;
  });
}

}  // namespace plughost::pictures
