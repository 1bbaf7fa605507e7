// Sprite sheets: every frame of a source on one picture, in a grid of equal
// cells (the largest frame width x height) with 1 pixel between neighbouring
// cells and none around the edge, filled row by row in frame order, each
// frame at the top-left of its cell. The number of columns is the one that
// makes the longer side of the sheet shortest (near square; ties go to the
// smaller area, then to more columns). The sheet's colour type follows
// canvas.h; the space between frames is blank (index 0, black or
// transparent).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "picture.h"
#include "pixel_view.h"

namespace plughost::pictures {

struct Rect {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct Sheet {
  Picture image;
  // One per frame given, in order: where the frame lies on the sheet. A
  // frame of 0 pixels is not on the sheet and has an empty rectangle.
  std::vector<Rect> frames;
};

// The columns of the grid for count cells of this size (count > 0).
uint32_t sheetColumns(uint32_t count, uint32_t cellWidth, uint32_t cellHeight);

// The width and height of the sheet of count cells of this size (count > 0)
// in the grid sheetColumns chooses.
struct SheetSize {
  uint64_t width = 0, height = 0;
};
SheetSize sheetSize(uint32_t count, uint32_t cellWidth, uint32_t cellHeight);

// False with a reason when no frame has pixels, a frame is unreadable, the
// sheet would be too large, or memory runs out.
bool buildSheet(std::span<const PixelView> frames, const Transparency& transparency, Sheet& out, std::string& error);

}  // namespace plughost::pictures
