/*
 * Turns the PNGs of a convert folder into the map of frames whose pixels changed. originalFrames
 * decodes the open image first, and its Originals give both the pictures to compare with and the
 * sizes for the bounds. findEdits compares the frames' own PNGs, then lets sheetEdits add what the
 * sheet shows, by way of cutSheet. That order matters, as the merge finds a conflict only among
 * edits already in the map. After a false return the maps may be half filled.
 */
#include "frame_edits.h"

#include <algorithm>
#include <array>

#include "file_bytes.h"
#include "json_value.h"
#include "paths.h"
#include "read_back.h"
#include "sprite_sheet.h"
#include "text_util.h"

namespace plughost::roundtrip {

namespace fs = std::filesystem;

// Two pixels of alpha 0 are equal whatever their colour, as editors clear
// or keep the colour of what cannot be seen as they like.
bool samePixel(const uint8_t* a, const uint8_t* b) { return (a[3] == 0 && b[3] == 0) || std::equal(a, a + 4, b); }

bool samePicture(const RgbaImage& a, const RgbaImage& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return false;
  // Equal bytes settle it at once. The loop matters only when some differ, which may be just
  // colour under alpha 0: (255, 0, 0, 0) equals (0, 0, 0, 0).
  if (a.pixels == b.pixels) return true;
  for (size_t i = 0; i + 3 < a.pixels.size(); i += 4)
    if (!samePixel(&a.pixels[i], &b.pixels[i])) return false;
  return true;
}

namespace {

// An atlas larger than this is no atlas convert could have written.
constexpr uint64_t kMaxAtlasBytes = uint64_t{1} << 30;

// Without a '/' rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
std::string fileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The rectangle of one frame on the sheet, from the atlas; false when the
// atlas has none for it or it does not lie on the sheet.
bool atlasRect(const json::Value& frames, const std::string& name, const RgbaImage& sheet, uint32_t rect[4]) {
  const json::Value* entry = frames.find(name);
  const json::Value* frame = entry ? entry->find("frame") : nullptr;
  if (frame == nullptr || frame->type != json::Value::Type::Object) return false;
  const char* keys[4] = {"x", "y", "w", "h"};
  for (int i = 0; i < 4; ++i) {
    const int64_t v = frame->integer(keys[i], -1);
    if (v < 0 || v > UINT32_MAX) return false;
    rect[i] = static_cast<uint32_t>(v);
  }
  // Summed in 64 bits: x = 4294967295 and w = 2 would wrap to 1 in 32 bits and pass. cut and
  // paintedGap index the sheet with no check of their own and rely on this one.
  return uint64_t{rect[0]} + rect[2] <= sheet.width && uint64_t{rect[1]} + rect[3] <= sheet.height;
}

// Pixels of the sheet outside every frame's cell that differ from the
// others there: convert leaves that gap blank, so a modder painted them, and
// import has no frame to take them into.
uint64_t paintedGap(const RgbaImage& sheet, const std::vector<std::array<uint32_t, 4>>& cells) {
  std::vector<bool> inCell(size_t{sheet.width} * sheet.height, false);
  for (const auto& r : cells)
    for (uint32_t y = r[1]; y < r[1] + r[3]; ++y)
      std::fill_n(inCell.begin() + static_cast<ptrdiff_t>(size_t{y} * sheet.width + r[0]), r[2], true);
  // The first pixel outside the cells is what the others are held against, so the count is 0 when
  // the gap has one colour, whichever it is, or when there is no gap.
  const uint8_t* blank = nullptr;
  uint64_t painted = 0;
  for (size_t i = 0; i < inCell.size(); ++i) {
    if (inCell[i]) continue;
    const uint8_t* p = sheet.pixels.data() + 4 * i;
    if (blank == nullptr) blank = p;
    painted += !std::equal(p, p + 4, blank) && !(p[3] == 0 && blank[3] == 0);
  }
  return painted;
}

// Copies row by row from a rect that atlasRect has found to lie on the sheet. On a sheet 100 wide,
// a rect at x 10, y 2 starts at byte (2 * 100 + 10) * 4 = 840.
RgbaImage cut(const RgbaImage& sheet, const uint32_t rect[4]) {
  RgbaImage out{rect[2], rect[3], Bytes(size_t{rect[2]} * rect[3] * 4)};
  for (uint32_t y = 0; y < rect[3]; ++y) {
    const size_t from = (size_t{rect[1] + y} * sheet.width + rect[0]) * 4;
    std::copy_n(sheet.pixels.begin() + static_cast<ptrdiff_t>(from), size_t{rect[2]} * 4,
                out.pixels.begin() + static_cast<ptrdiff_t>(size_t{y} * rect[2] * 4));
  }
  return out;
}

// The caller must have checked frame against originals.frames. One index serves both vectors, as
// originalFrames adds one entry to each per frame.
PictureBound frameBound(const Originals& originals, int32_t frame) {
  const RgbaImage& original = originals.frames[static_cast<size_t>(frame)];
  return {frame, original.width, original.height, originals.rules[static_cast<size_t>(frame)]};
}

// The sheet convert made of the frames: a grid of cells of the largest frame.
PictureBound sheetBound(const Originals& originals) {
  uint32_t count = 0, cellWidth = 0, cellHeight = 0;
  for (const RgbaImage& frame : originals.frames) {
    // Frames without pixels take no cell, so they must not count: frames of 16x16, 0x0 and 32x8
    // make 2 cells of 32x16.
    if (frame.width == 0 || frame.height == 0) continue;
    ++count;
    cellWidth = std::max(cellWidth, frame.width);
    cellHeight = std::max(cellHeight, frame.height);
  }
  if (count == 0) return {};
  const pictures::SheetSize size = pictures::sheetSize(count, cellWidth, cellHeight);
  return {-1,
          static_cast<uint32_t>(std::min<uint64_t>(size.width, UINT32_MAX)),
          static_cast<uint32_t>(std::min<uint64_t>(size.height, UINT32_MAX)),
          {}};
}

// The frames cut out of an edited sheet that differ from the originals.
bool sheetEdits(const ConfinedFiles& pngDir, const ImagePngs& pngs, const Originals& originals, DecodeBudget& budget,
                FrameEdits& edits, std::string& refusal, std::vector<std::string>& warnings) {
  FrameEdits pieces;
  if (!cutSheet(pngDir, pngs, originals, budget, pieces, refusal, warnings)) return false;
  for (auto& [frame, piece] : pieces) {
    // A piece that equals the original is no edit, so an untouched sheet neither undoes nor
    // contradicts an edit made in the frame's own PNG. The same edit in both places passes the
    // test below.
    if (samePicture(piece, originals.frames[static_cast<size_t>(frame)])) continue;
    const auto own = edits.find(frame);
    if (own != edits.end() && !samePicture(own->second, piece)) {
      refusal = "frame " + std::to_string(frame) + " is edited both in its own PNG and in the sheet, differently";
      return false;
    }
    edits[frame] = std::move(piece);
  }
  return true;
}

}  // namespace

bool cutSheet(const ConfinedFiles& pngDir, const ImagePngs& pngs, const Originals& originals, DecodeBudget& budget,
              FrameEdits& pieces, std::string& refusal, std::vector<std::string>& warnings) {
  RgbaImage sheet;
  bool missing = false;
  std::string error;
  if (!readPicture(pngDir, pngs.sheet, sheetBound(originals), budget, sheet, missing, error)) {
    if (missing) return true;
    refusal = "its sheet " + printable(pngs.sheet) + ": " + error;
    return false;
  }
  Bytes atlasText;
  json::Value atlas;
  if (!pngDir.readWhole(pngs.atlas, kMaxAtlasBytes, atlasText, error) ||
      !json::parse(std::string_view(reinterpret_cast<const char*>(atlasText.data()), atlasText.size()), atlas) ||
      atlas.find("frames") == nullptr) {
    // Text that does not parse or lacks "frames" sets no reason of its own, so error may be empty
    // here.
    refusal = "its sheet's atlas " + printable(pngs.atlas) + " cannot be read" + (error.empty() ? "" : ": " + error);
    return false;
  }
  std::vector<std::array<uint32_t, 4>> cells;
  for (const FramePng& f : pngs.frames) {
    uint32_t rect[4];
    if (f.frame < 0 || static_cast<size_t>(f.frame) >= originals.frames.size()) {
      refusal = "the manifest names frame " + std::to_string(f.frame) + ", and the file has " +
                std::to_string(originals.frames.size());
      return false;
    }
    // The atlas is searched by file name alone, without folders: for "a/b.png" the key is "b.png".
    if (!atlasRect(atlas["frames"], fileName(f.path), sheet, rect)) {
      refusal = "its sheet's atlas has no rectangle on the sheet for " + printable(fileName(f.path));
      return false;
    }
    // The sheet's bound says nothing of a single cell, so each rectangle from the atlas is held to
    // its own frame before cut allocates pixels for it.
    if (const std::string tooLarge = boundRefusal(frameBound(originals, f.frame), rect[2], rect[3]);
        !tooLarge.empty()) {
      refusal = "its sheet " + printable(pngs.sheet) + ": " + tooLarge;
      return false;
    }
    cells.push_back({rect[0], rect[1], rect[2], rect[3]});
    pieces[f.frame] = cut(sheet, rect);
  }
  if (const uint64_t painted = paintedGap(sheet, cells))
    warnings.push_back(printable(pngs.sheet) + ": " + std::to_string(painted) +
                       (painted == 1 ? " pixel painted between the frames' cells is"
                                     : " pixels painted between the frames' cells are") +
                       " not read back (only the cells are frames)");
  return true;
}

std::string callFailure(const char* call, const CallError& error) {
  return std::string(call) + " " + failureCodeName(error.code) + ": " + error.detail;
}

bool originalFrames(const OpenHandle& image, std::optional<rebuild::ImageFormat> format,
                    const pictures::Transparency& transparency, Originals& originals, std::string& error) {
  ImageSummary summary;
  CallError call;
  if (!imageSummary(image, summary, call)) {
    error = callFailure("GetImageInfo", call);
    return false;
  }
  originals = {};
  for (int32_t i = 0; i < summary.count; ++i) {
    Frame frame;
    if (!fetchFrame(image, i, frame, call)) {
      error = "frame " + std::to_string(i) + ": " + callFailure("GetImage", call);
      return false;
    }
    // A frame without pixels still gets an entry, a picture of 0x0, so that the index in frames
    // and rules stays the frame's number.
    pictures::Picture rgba = frame.empty() ? pictures::Picture{} : pictures::toRgba(frame.view, transparency);
    originals.frames.push_back({rgba.width, rgba.height, std::move(rgba.pixels)});
    originals.rules.push_back(rebuild::sizeRuleOf(format, frame.view.type));
  }
  return true;
}

bool findEdits(const ConfinedFiles& pngDir, const ImagePngs& pngs, const Originals& originals, DecodeBudget& budget,
               FrameEdits& edits, std::string& refusal, std::vector<std::string>& warnings) {
  for (const FramePng& f : pngs.frames) {
    // The number comes from the manifest, and frameBound would index the originals with it
    // unchecked.
    if (f.frame < 0 || static_cast<size_t>(f.frame) >= originals.frames.size()) {
      refusal = "the manifest names frame " + std::to_string(f.frame) + ", and the file has " +
                std::to_string(originals.frames.size());
      return false;
    }
    RgbaImage picture;
    bool missing = false;
    std::string error;
    if (!readPicture(pngDir, f.path, frameBound(originals, f.frame), budget, picture, missing, error)) {
      if (missing) continue;  // a frame PNG that is gone keeps the original frame
      refusal = printable(f.path) + ": " + error;
      return false;
    }
    if (!samePicture(picture, originals.frames[static_cast<size_t>(f.frame)])) edits[f.frame] = std::move(picture);
  }
  // The sheet can be cut only by its atlas, so it is left unread unless both are named.
  if (!pngs.sheet.empty() && !pngs.atlas.empty())
    return sheetEdits(pngDir, pngs, originals, budget, edits, refusal, warnings);
  return true;
}

}  // namespace plughost::roundtrip
