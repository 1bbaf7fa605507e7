/*
 * Works in two steps: the grid is chosen from the cell count and cell size alone, then the frames
 * are drawn into it. buildSheet gets the common cell from frameCell, has sheetColumns and
 * sheetSize agree on one grid, and checks the limits before it allocates the canvas. Every failure
 * it reports leaves the output sheet empty.
 */
#include "sprite_sheet.h"

#include <algorithm>
#include <new>

#include "canvas.h"

namespace plughost::pictures {

namespace {

constexpr uint64_t kPadding = 1;
constexpr uint64_t kSideLimit = 0x7fffffff;

// Needs at least one cell, since cells - 1 is unsigned and would wrap at 0. Three cells of 10
// pixels take 32.
uint64_t extent(uint64_t cells, uint64_t cell) { return cells * cell + (cells - 1) * kPadding; }

}  // namespace

uint32_t sheetColumns(uint32_t count, uint32_t cellWidth, uint32_t cellHeight) {
  uint32_t best = 1;
  uint64_t bestSide = UINT64_MAX, bestArea = UINT64_MAX;
  for (uint32_t columns = 1; columns <= count; ++columns) {
    const uint32_t rows = (count + columns - 1) / columns;
    const uint64_t width = extent(columns, cellWidth);
    const uint64_t height = extent(rows, cellHeight);
    const uint64_t side = std::max(width, height);
    const uint64_t area = width * height;
    // Columns only grow, so <= lets a full tie go to the wider grid: five 10x10 cells give 21x32
    // with 2 columns and 32x21 with 3, and 3 wins.
    if (side < bestSide || (side == bestSide && area <= bestArea)) {
      best = columns;
      bestSide = side;
      bestArea = area;
    }
  }
  return best;
}

SheetSize sheetSize(uint32_t count, uint32_t cellWidth, uint32_t cellHeight) {
  const uint32_t columns = sheetColumns(count, cellWidth, cellHeight);
  const uint32_t rows = (count + columns - 1) / columns;
  return {extent(columns, cellWidth), extent(rows, cellHeight)};
}

bool buildSheet(std::span<const PixelView> frames, const Transparency& transparency, Sheet& out, std::string& error) {
  out = Sheet{};
  FrameCell fit;
  if (!frameCell(frames, fit, error)) return false;
  const uint32_t cellWidth = fit.width, cellHeight = fit.height, count = fit.count;
  const uint32_t columns = sheetColumns(count, cellWidth, cellHeight);
  const auto [width, height] = sheetSize(count, cellWidth, cellHeight);
  const ColourType type = canvasType(frames, transparency);
  // The side tests come first: with both sides below 2^31 the product cannot overflow 64 bits.
  if (width > kSideLimit || height > kSideLimit ||
      width * height > SIZE_MAX / 4 / static_cast<uint64_t>(bytesPerPixel(type))) {
    error = "sheet too large";
    return false;
  }
  try {
    out.image =
        blankCanvas(static_cast<uint32_t>(width), static_cast<uint32_t>(height), type, firstPicture(frames)->palette);
    out.frames.resize(frames.size());
    uint32_t cell = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      const PixelView& frame = frames[i];
      // The cell number does not advance here, so an empty frame leaves no gap and keeps its zero
      // rectangle.
      if (frame.width == 0 || frame.height == 0) continue;
      const auto x = static_cast<uint32_t>((cell % columns) * (cellWidth + kPadding));
      const auto y = static_cast<uint32_t>((cell / columns) * (cellHeight + kPadding));
      placeFrame(out.image, frame, x, y, transparency);
      out.frames[i] = {x, y, frame.width, frame.height};
      ++cell;
    }
    return true;
  } catch (const std::bad_alloc&) {
    out = Sheet{};
    error = "out of memory";
    return false;
  }
}

}  // namespace plughost::pictures
