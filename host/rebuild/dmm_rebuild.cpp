// .dmm images: the prefix count and entries, the body's lead bytes and the 4
// head bytes the reader skips, and whatever follows the last span, all as
// they stand; the head's size and span count and the spans between them are
// what an edit changes.
#include "frame_size.h"
#include "sheet_format.h"
#include "sheet_writer.h"
#include "span_frames.h"

namespace plughost::rebuild {

namespace {

constexpr uint32_t kLargestSpanPlace = kDmmSide - 1;  // the reader refuses spans that begin further out

struct DmmFile {
  uint64_t body = 0;               // where the body begins in the file
  uint64_t spansEnd = 0;           // where the last span's pixels end, in the file
  std::vector<uint64_t> pixelsAt;  // each span's first pixel, in the file
  SpanFrameData frame;
};

DmmFile readDmm(std::span<const uint8_t> original) {
  const ByteView file(original.data(), original.size());
  const auto prefix = file.u8(0);
  if (!prefix || *prefix >= 0x80) refuse("not a .dmm image");
  DmmFile d;
  d.body = 1 + uint64_t{kDmmPrefixEntryBytes} * *prefix;
  const auto body = file.sub(d.body, file.size() >= d.body ? file.size() - d.body : 0);
  const auto head = body ? readDmmHead(*body) : std::nullopt;
  if (!head || (head->lead0 != 0 && head->lead1 != 0)) refuse("not a .dmm image");
  d.frame.width = head->width;
  d.frame.height = head->height;
  uint64_t at = kDmmBodyHead;
  for (int32_t k = 0; k < head->spanCount; ++k) {
    const auto span = readSpan(*body, at);
    if (!span || span->x > static_cast<int32_t>(kLargestSpanPlace) || span->y > static_cast<int32_t>(kLargestSpanPlace))
      refuse("the image's spans do not lie in the file");
    at += kSpanBytes;
    const uint32_t pixels = span->signedCount() > 0 ? span->count : 0;
    if (!body->has(at, uint64_t{pixels} * 2)) refuse("the image's spans do not lie in the file");
    d.frame.spans.push_back({span->x, span->y, span->count, pixels});
    d.pixelsAt.push_back(d.body + at);
    for (uint32_t j = 0; j < pixels; ++j) d.frame.values.push_back(*body->u16(at + 2 * j));
    at += uint64_t{pixels} * 2;
  }
  d.spansEnd = d.body + at;
  return d;
}

// The same spans: each pixel word over the one it replaces.
void rewritePixels(const DmmFile& d, const SpanFrameData& f, Bytes& out) {
  size_t k = 0;
  for (size_t s = 0; s < f.spans.size(); ++s)
    for (uint32_t j = 0; j < f.spans[s].pixels; ++j, ++k) writers::setU16(out, d.pixelsAt[s] + 2 * j, f.values[k]);
}

// New spans: the head's size and count, the spans, then the bytes that followed.
Bytes withNewSpans(std::span<const uint8_t> original, const DmmFile& d, const SpanFrameData& f) {
  std::vector<writers::DmmSpan> spans;
  size_t k = 0;
  for (const StoredSpan& s : f.spans) {
    const auto first = f.values.begin() + static_cast<ptrdiff_t>(k);
    spans.push_back({s.x, s.y, {}, std::vector<uint16_t>(first, first + s.pixels)});
    k += s.pixels;
  }
  Bytes out(original.begin(), original.begin() + static_cast<ptrdiff_t>(d.body + kDmmBodyHead));
  writers::setU32(out, d.body + 2, static_cast<uint32_t>(f.width));
  writers::setU32(out, d.body + 6, static_cast<uint32_t>(f.height));
  writers::setU32(out, d.body + 10, static_cast<uint32_t>(spans.size()));
  writers::putBytes(out, writers::dmmSpans(spans));
  out.insert(out.end(), original.begin() + static_cast<ptrdiff_t>(d.spansEnd), original.end());
  return out;
}

}  // namespace

Draft rebuildDmm(std::span<const uint8_t> original, const FrameEdits& edits, const MapOptions& options) {
  const DmmFile d = readDmm(original);
  Draft draft;
  draft.bytes.assign(original.begin(), original.end());
  if (edits.empty()) return draft;
  if (edits.size() != 1 || edits.begin()->first != 0) refuse("a .dmm image holds one frame, frame 0");
  const RgbaImage& image = edits.begin()->second;
  checkEdit(0, image, kDmmSide);
  EditedSpans edited = editSpanFrame(d.frame, 0, image, SpanValues{false, nullptr, &options}, draft.summary);
  if (edited.keptSpans)
    rewritePixels(d, edited.frame, draft.bytes);
  else
    draft.bytes = withNewSpans(original, d, edited.frame);
  if (draft.bytes.size() > INT32_MAX) refuse("the image would be larger than 2 GiB");
  draft.expected[0] = std::move(edited.expected);
  draft.summary.framesEdited = 1;
  return draft;
}

}  // namespace plughost::rebuild
