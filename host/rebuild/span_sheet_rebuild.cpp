// Kinds 1 and 2: the header [and palette], the span-frame records one after
// the other, 4 bytes, then the pixel data, which the records address from its
// start. An edited frame's record is written anew when its spans change (the
// 14 bytes the reader skips kept); its pixels replace its own bytes of the
// pixel data, or go to the end when another frame shares them. Only pixel
// offsets that must follow a move change.
#include "frame_size.h"
#include "pieces.h"
#include "sheet_format.h"
#include "sheet_parts.h"
#include "sheet_writer.h"
#include "span_frames.h"

namespace plughost::rebuild {

namespace {

struct SpanSheet {
  const Bytes& sheet;
  uint32_t pixelSize = 2;  // bytes a pixel: 2 (kind 1), 1 (kind 2)
  uint64_t firstRecord = 0;
  std::vector<uint64_t> records;  // each record's offset; then the end of the last
  std::vector<SpanFrameRecord> heads;

  ByteView view() const { return ByteView(sheet.data(), sheet.size()); }
  uint64_t pixelBase() const { return records.back() + kPixelGapBytes; }
  // A frame's pixel bytes: from its offset, as many as its spans carry.
  uint64_t pixelBytes(size_t i) const {
    uint64_t n = 0;
    for (uint32_t k = 0; k < heads[i].spanCount; ++k) n += *view().u32(records[i] + kSpanFrameHead + 12 * k + 8);
    return n * pixelSize;
  }
};

SpanSheet readSpanSheet(const Bytes& sheet) {
  const ByteView view(sheet.data(), sheet.size());
  const SheetHeader header = *readSheetHeader(view);
  SpanSheet s{sheet};
  const bool indexed = header.kind == static_cast<uint8_t>(SheetKind::SpanIndexed);
  s.pixelSize = indexed ? 1 : 2;
  s.firstRecord = kSheetHeaderBytes + (indexed ? kSheetPaletteBytes : 0);
  uint64_t at = s.firstRecord;
  for (int32_t i = 0; i < header.frameCount; ++i) {
    const auto head = readSpanFrame(view, at);
    if (!head || !view.has(at, head->recordBytes())) refuse("the sheet's frame records do not lie in it");
    s.records.push_back(at);
    s.heads.push_back(*head);
    at += head->recordBytes();
  }
  s.records.push_back(at);
  return s;
}

SpanFrameData frameData(const SpanSheet& s, size_t i) {
  const ByteView view = s.view();
  SpanFrameData f{s.heads[i].width, s.heads[i].height, {}, {}};
  uint64_t source = s.pixelBase() + s.heads[i].pixelOffset;
  for (uint32_t k = 0; k < s.heads[i].spanCount; ++k) {
    const SpanRecord span = *readSpan(view, s.records[i] + kSpanFrameHead + uint64_t{kSpanBytes} * k);
    if (!view.has(source, uint64_t{span.count} * s.pixelSize))
      refuse(frameText(static_cast<int32_t>(i)) + "'s pixels do not lie in the sheet");
    for (uint32_t j = 0; j < span.count; ++j, source += s.pixelSize)
      f.values.push_back(s.pixelSize == 1 ? *view.u8(source) : *view.u16(source));
    f.spans.push_back({span.x, span.y, span.count, span.count});
  }
  return f;
}

Bytes valueBytes(const std::vector<uint16_t>& values, uint32_t pixelSize) {
  if (pixelSize == 2) return writers::wordBytes(values);
  Bytes out;
  out.reserve(values.size());
  for (uint16_t v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

std::vector<Rgb8> sheetPalette(const SpanSheet& s) {
  std::vector<Rgb8> palette;
  for (uint32_t k = 0; k < 256; ++k) palette.push_back(colourOf565(*s.view().u16(kSheetHeaderBytes + 2 * k)));
  return palette;
}

// A record: the original with its pixel offset, or written anew for new spans.
Bytes recordOf(const SpanSheet& s, size_t i, const EditedSpans* edited, uint64_t start) {
  if (start > UINT32_MAX) refuse("the sheet's pixel data would pass the 32-bit pixel offsets");
  const auto from = s.sheet.begin() + static_cast<ptrdiff_t>(s.records[i]);
  if (edited == nullptr || edited->keptSpans) {
    Bytes record(from, s.sheet.begin() + static_cast<ptrdiff_t>(s.records[i + 1]));
    writers::setU32(record, 26, static_cast<uint32_t>(start));
    return record;
  }
  writers::SpanFrame f;
  std::copy(from, from + 14, f.lead.begin());
  f.width = edited->frame.width;
  f.height = edited->frame.height;
  for (const StoredSpan& span : edited->frame.spans) f.spans.push_back({span.x, span.y, span.count});
  return writers::spanFrameRecord(f, static_cast<uint32_t>(start));
}

}  // namespace

Bytes rebuildSpanSheet(const Bytes& sheet, const FrameEdits& edits, const MapOptions& options, Draft& draft) {
  const SpanSheet s = readSpanSheet(sheet);
  const size_t frames = s.heads.size();
  if (s.pixelBase() > sheet.size()) refuse("the sheet ends inside the 4 bytes after its records");
  Pieces area{Bytes(sheet.begin() + static_cast<ptrdiff_t>(s.pixelBase()), sheet.end()), {}, {}};
  for (size_t i = 0; i < frames; ++i) {
    area.start.push_back(s.heads[i].pixelOffset);
    area.length.push_back(s.pixelBytes(i));
  }
  const bool indexed = s.pixelSize == 1;
  PaletteMapper mapper(indexed ? sheetPalette(s) : std::vector<Rgb8>{}, options.indexZeroTransparent);
  std::map<size_t, EditedSpans> edited;
  for (const auto& [i, image] : edits) {
    if (i < 0 || static_cast<size_t>(i) >= frames) refuse("an edit names a frame the sheet does not have");
    checkEdit(i, image, kWideSide);
    EditedSpans e = editSpanFrame(frameData(s, static_cast<size_t>(i)), i, image,
                                  SpanValues{indexed, &mapper, &options}, draft.summary);
    area.place(static_cast<size_t>(i), valueBytes(e.frame.values, s.pixelSize));
    draft.expected[i] = std::move(e.expected);
    edited[static_cast<size_t>(i)] = std::move(e);
  }

  Bytes out(sheet.begin(), sheet.begin() + static_cast<ptrdiff_t>(s.firstRecord));
  for (size_t i = 0; i < frames; ++i) {
    const auto e = edited.find(i);
    writers::putBytes(out, recordOf(s, i, e == edited.end() ? nullptr : &e->second, area.start[i]));
  }
  out.insert(out.end(), sheet.begin() + static_cast<ptrdiff_t>(s.records.back()),
             sheet.begin() + static_cast<ptrdiff_t>(s.pixelBase()));
  writers::putBytes(out, area.data);
  return out;
}

}  // namespace plughost::rebuild
