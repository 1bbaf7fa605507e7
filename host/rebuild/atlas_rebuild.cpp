// Kind-0 sheets: each edited frame's rectangle is written into the plain
// sheet image at the places the reader reads it from, then the pixel area is
// put back into its stored tile order. Records, the dimension bytes and any
// bytes after the area stay as they are.
#include <algorithm>

#include "colour_map.h"
#include "frame_size.h"
#include "sheet_format.h"
#include "sheet_parts.h"
#include "sheet_writer.h"

namespace plughost::rebuild {

namespace {

struct Atlas {
  const Bytes& sheet;
  uint64_t area = 0;      // where the pixel area begins
  int64_t rowLength = 0;  // words from one row of the plain image to the next: the stored sheet width
  AtlasDimensions dimensions{};
  std::vector<AtlasRecord> frames;

  // Where row y of a frame begins in the sheet, when the whole row lies in it.
  std::optional<uint64_t> rowAt(const AtlasRecord& f, int32_t y) const {
    const int64_t at = static_cast<int64_t>(area) + 2 * ((int64_t{f.top} + y) * rowLength + f.left);
    if (at < 0 || !ByteView(sheet.data(), sheet.size()).has(static_cast<uint64_t>(at), 2 * uint64_t(f.width)))
      return std::nullopt;
    return static_cast<uint64_t>(at);
  }
};

Atlas readAtlas(const Bytes& sheet) {
  const ByteView view(sheet.data(), sheet.size());
  Atlas a{sheet};
  const int32_t n = readSheetHeader(view)->frameCount;
  const uint64_t dimensions = atlasDimensionsOffset(n);
  const auto d = readAtlasDimensions(view, dimensions);
  if (!d || !view.has(dimensions + kAtlasDimensionBytes, d->areaBytes())) refuse("the sheet's pixel area is cut short");
  a.dimensions = *d;
  a.area = dimensions + kAtlasDimensionBytes;
  a.rowLength = d->sheetWidth;
  for (int32_t i = 0; i < n; ++i)
    a.frames.push_back(*readAtlasRecord(view, kSheetHeaderBytes + uint64_t{kAtlasRecordBytes} * i));
  return a;
}

// The edited frame whose rectangle holds the word at, for the refusals.
int32_t editedOwner(const Atlas& a, const FrameEdits& edits, uint64_t at, int32_t besides) {
  for (const auto& [i, image] : edits) {
    if (i == besides) continue;
    const AtlasRecord& f = a.frames[static_cast<size_t>(i)];
    for (int32_t y = 0; y < f.height; ++y)
      if (const auto row = a.rowAt(f, y); row && at >= *row && at < *row + 2 * uint64_t(f.width)) return i;
  }
  return -1;
}

// Writes one edit into the plain image; touched marks the words edits wrote.
ExpectedFrame writeFrame(const Atlas& a, const FrameEdits& edits, int32_t i, const RgbaImage& image, Bytes& out,
                         std::vector<uint8_t>& touched, Summary& summary) {
  const AtlasRecord& f = a.frames[static_cast<size_t>(i)];
  checkEdit(i, image, kAtlasSide);
  if (const std::string refusal = sizeRefusal(kAtlasRule, i, static_cast<uint32_t>(std::max(f.width, 0)),
                                              static_cast<uint32_t>(std::max(f.height, 0)), image.width, image.height);
      !refusal.empty())
    refuse(refusal);
  ExpectedFrame e{f.width, f.height, ColourType::Rgba, {}};
  forEachPixel(i, image, [&](const Pixel& p) {
    const auto row = a.rowAt(f, static_cast<int32_t>(p.y));
    if (!row) refuse(frameText(i) + "'s rectangle does not lie in the sheet");
    const uint64_t at = *row + 2 * uint64_t{p.x};
    const uint16_t word = round4444(p, summary);
    if (touched[at / 2] && loadU16(out.data() + at) != word)
      refuse(frameText(i) + " and " + frameText(editedOwner(a, edits, at, i)) +
             " overlap in the sheet with different pixels");
    writers::setU16(out, at, word);
    touched[at / 2] = 1;
    const auto rgba = colourOf4444(word);
    e.pixels.insert(e.pixels.end(), rgba.begin(), rgba.end());
  });
  return e;
}

// A frame that was not edited must decode as before.
void checkUnedited(const Atlas& a, const FrameEdits& edits, const Bytes& out, const std::vector<uint8_t>& touched) {
  for (size_t i = 0; i < a.frames.size(); ++i) {
    if (edits.count(static_cast<int32_t>(i))) continue;
    const AtlasRecord& f = a.frames[i];
    for (int32_t y = 0; y < f.height; ++y) {
      const auto row = a.rowAt(f, y);
      if (!row) break;
      for (uint64_t at = *row; at < *row + 2 * uint64_t(f.width); at += 2)
        if (touched[at / 2] && loadU16(out.data() + at) != loadU16(a.sheet.data() + at))
          refuse(frameText(editedOwner(a, edits, at, -1)) + "'s edit would change " +
                 frameText(static_cast<int32_t>(i)) + ", which shares its pixels and was not edited");
    }
  }
}

// The plain image of the pixel area back in stored tile order.
void storeTiles(const Atlas& a, Bytes& out) {
  const size_t words = static_cast<size_t>(a.dimensions.areaBytes() / 2);
  std::vector<uint16_t> image(words);
  for (size_t k = 0; k < words; ++k) image[k] = loadU16(out.data() + a.area + 2 * k);
  const std::vector<uint16_t> stored = writers::tileOrder(image, a.dimensions.tileColumns, a.dimensions.tileRows);
  for (size_t k = 0; k < words; ++k) writers::setU16(out, a.area + 2 * k, stored[k]);
}

}  // namespace

Bytes rebuildAtlasSheet(const Bytes& sheet, const FrameEdits& edits, const MapOptions&, Draft& draft) {
  const Atlas a = readAtlas(sheet);
  Bytes out = sheet;
  std::vector<uint8_t> touched(sheet.size() / 2 + 1);
  for (const auto& [i, image] : edits) {
    if (i < 0 || static_cast<size_t>(i) >= a.frames.size()) refuse("an edit names a frame the sheet does not have");
    draft.expected[i] = writeFrame(a, edits, i, image, out, touched, draft.summary);
  }
  checkUnedited(a, edits, out, touched);
  storeTiles(a, out);
  return out;
}

}  // namespace plughost::rebuild
