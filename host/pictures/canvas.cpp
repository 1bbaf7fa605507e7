/*
 * Measures the frames, picks one colour type for all of them, makes a zeroed picture and copies
 * frames into it. frameCell is the step that checks readability; canvasType and placeFrame read
 * palettes and pixels without checking again, so it has to pass first. Frames without pixels are
 * skipped throughout.
 */
#include "canvas.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace plughost::pictures {

namespace {

bool sameColours(const uint8_t* a, const uint8_t* b) {
  // Starts at byte 1 of each entry, so palettes that differ only in the unused byte still match.
  for (size_t i = 0; i < 256; ++i)
    if (std::memcmp(a + 4 * i + 1, b + 4 * i + 1, 3) != 0) return false;
  return true;
}

bool empty(const PixelView& frame) { return frame.width == 0 || frame.height == 0; }

}  // namespace

const PixelView* firstPicture(std::span<const PixelView> frames) {
  for (const PixelView& frame : frames)
    if (!empty(frame)) return &frame;
  return nullptr;
}

bool frameCell(std::span<const PixelView> frames, FrameCell& cell, std::string& error) {
  cell = FrameCell{};
  for (const PixelView& frame : frames) {
    if (!viewIsReadable(frame)) {
      error = "a frame cannot be read";
      return false;
    }
    if (empty(frame)) continue;
    // Width and height grow separately and may come from different frames: 10 x 4 and 6 x 8 give a
    // 10 x 8 cell with count 2.
    cell.width = std::max(cell.width, frame.width);
    cell.height = std::max(cell.height, frame.height);
    ++cell.count;
  }
  if (cell.count == 0) {
    error = "no frame has pixels";
    return false;
  }
  return true;
}

ColourType canvasType(std::span<const PixelView> frames, const Transparency& transparency) {
  const PixelView* first = firstPicture(frames);
  if (first == nullptr) return ColourType::Rgba;
  bool allIndexed = true;
  bool allRgb = !transparency.keyColour.has_value();
  for (const PixelView& frame : frames) {
    if (empty(frame)) continue;
    // Comparing with the first picture alone is enough, since equality carries over between the
    // others. The type tests come first so that palettes are read only when both frames are
    // Indexed.
    allIndexed = allIndexed && frame.type == ColourType::Indexed && first->type == ColourType::Indexed &&
                 sameColours(frame.palette, first->palette);
    allRgb = allRgb && frame.type == ColourType::Rgb;
  }
  return allIndexed ? ColourType::Indexed : allRgb ? ColourType::Rgb : ColourType::Rgba;
}

Picture blankCanvas(uint32_t width, uint32_t height, ColourType type, const uint8_t* palette) {
  Picture canvas;
  canvas.width = width;
  canvas.height = height;
  canvas.type = type;
  canvas.pixels.assign(size_t{width} * height * static_cast<size_t>(bytesPerPixel(type)), 0);
  if (type == ColourType::Indexed && palette != nullptr) std::memcpy(canvas.palette.data(), palette, 1024);
  return canvas;
}

void placeFrame(Picture& canvas, const PixelView& frame, uint32_t x, uint32_t y, const Transparency& transparency) {
  if (x >= canvas.width || y >= canvas.height) return;
  // Only an Rgba canvas converts; any other takes frames of its own type.
  if (canvas.type != ColourType::Rgba && frame.type != canvas.type) return;
  const size_t bpp = static_cast<size_t>(bytesPerPixel(canvas.type));
  // The early return keeps these subtractions from wrapping. At x = 30 on a canvas 32 wide, a
  // frame 8 wide gives 2 columns.
  const uint32_t columns = std::min(frame.width, canvas.width - x);
  const uint32_t rows = std::min(frame.height, canvas.height - y);
  const size_t frameStride = size_t{frame.width} * static_cast<size_t>(bytesPerPixel(frame.type));
  std::vector<uint8_t> converted;
  // Sized for the full frame width, not columns, because rgbaRow writes the whole row even when
  // part of it is cut off.
  if (canvas.type == ColourType::Rgba) converted.resize(size_t{frame.width} * 4);
  for (uint32_t row = 0; row < rows; ++row) {
    // With a canvas 10 wide, 4 bytes per pixel, x = 3 and y = 2, row 1 starts at byte (3 * 10 + 3)
    // * 4 = 132.
    uint8_t* to = canvas.pixels.data() + (size_t{y + row} * canvas.width + x) * bpp;
    const uint8_t* from = frame.pixels + size_t{row} * frameStride;
    if (canvas.type == ColourType::Rgba) {
      rgbaRow(frame, row, transparency, converted.data());
      from = converted.data();
    }
    std::memcpy(to, from, size_t{columns} * bpp);
  }
}

}  // namespace plughost::pictures
