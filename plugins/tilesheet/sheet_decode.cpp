// GetImage: one frame converted straight from the sheet into the host's
// zero-filled pixel block. Sources are checked once per row or span; pixels
// whose target lies outside the frame are skipped, the others drawn.
#include <algorithm>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

#include "cpu_features.h"
#include "sheet_format.h"

namespace {

struct FrameForm {
  ColourType colourType;
  int16_t bitsPerPixel;
  int16_t paletteEntries;
};

constexpr FrameForm kRgba{ColourType::Rgba, 32, 0};
constexpr FrameForm kRgb{ColourType::Rgb, 24, 0};
constexpr FrameForm kIndexed{ColourType::Indexed, 8, 256};

// width x height x pixel size, or nothing when a side is negative or the
// length does not fit a signed 32-bit value.
std::optional<uint32_t> pixelBytesOf(int32_t width, int32_t height, uint32_t pixelSize) {
  if (width < 0 || height < 0) return std::nullopt;
  const uint64_t bytes = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height) * pixelSize;
  if (bytes > INT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(bytes);
}

// The three pixel forms: bytes a pixel in the sheet and in the block, and
// the conversion of a run of pixels (source and target never overlap).
struct From4444 {
  static constexpr uint32_t in = 2, out = 4;
  // Each 4-bit field lands in the high half of its byte: red, green, blue,
  // alpha from bits 8, 4, 0 and 12 of the word.
  static void run(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    // Eight pixels at a time, in 16-bit lanes: red and green form the low
    // half of each output pixel, blue and alpha the high half, and the two
    // interleaved are the pixels. The compiler vectorises the plain loop
    // below too, but through byte shuffles that made the call 1.2 x the
    // bound of a copy.
    const __m128i highNibbles = _mm_set1_epi16(0x00F0), greenField = _mm_set1_epi16(0x00F0),
                  alphaField = _mm_set1_epi16(static_cast<int16_t>(0xF000));
    for (; i + 8 <= n; i += 8) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
      const __m128i redGreen = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(w, 4), highNibbles),
                                            _mm_slli_epi16(_mm_and_si128(w, greenField), 8));
      const __m128i blueAlpha =
          _mm_or_si128(_mm_and_si128(_mm_slli_epi16(w, 4), highNibbles), _mm_and_si128(w, alphaField));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_unpacklo_epi16(redGreen, blueAlpha));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i + 16), _mm_unpackhi_epi16(redGreen, blueAlpha));
    }
#endif
    for (; i < n; ++i) {
      const uint32_t w = loadU16(src + 2 * i);
      dst[4 * i] = static_cast<uint8_t>((w >> 4) & 0xF0);
      dst[4 * i + 1] = static_cast<uint8_t>(w & 0xF0);
      dst[4 * i + 2] = static_cast<uint8_t>((w << 4) & 0xF0);
      dst[4 * i + 3] = static_cast<uint8_t>((w >> 8) & 0xF0);
    }
  }
};
#if defined(__x86_64__) || defined(__i386__)
// 5-6-5 with SSSE3's byte shuffle, sixteen pixels a step: the three fields
// in 16-bit lanes (red and green as one lane's two bytes, blue in the
// next), interleaved to pixels of four bytes, shuffled to three, and the
// four groups of twelve bytes merged into three whole 16-byte stores. SSE2
// alone needs three times the instructions for the packing, which left the
// call 1.2 x the bound of a copy; the processor is asked once. Answers the
// pixels converted.

// Eight pixels as two registers of four, each in bytes 0-11 (12-15 zero).
ORVA_SSSE3_FUNCTION inline void shuffled565(const uint8_t* from, __m128i& low, __m128i& high) {
  const __m128i redMask = _mm_set1_epi16(0xF8), greenMask = _mm_set1_epi16(static_cast<int16_t>(0xFC00)),
                blueMask = _mm_set1_epi16(0xF8);
  const __m128i toThree = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i redGreen =
      _mm_or_si128(_mm_and_si128(_mm_srli_epi16(w, 8), redMask), _mm_and_si128(_mm_slli_epi16(w, 5), greenMask));
  const __m128i blue = _mm_and_si128(_mm_slli_epi16(w, 3), blueMask);
  low = _mm_shuffle_epi8(_mm_unpacklo_epi16(redGreen, blue), toThree);
  high = _mm_shuffle_epi8(_mm_unpackhi_epi16(redGreen, blue), toThree);
}

ORVA_SSSE3_FUNCTION size_t convert565Shuffled(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i a, b, c, d;
    shuffled565(src + 2 * i, a, b);
    shuffled565(src + 2 * i + 16, c, d);
    auto* out = reinterpret_cast<__m128i*>(dst + 3 * i);
    _mm_storeu_si128(out, _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
  }
  return i;
}
#endif

struct From565 {
  static constexpr uint32_t in = 2, out = 3;
  static void run(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t n) {
    size_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (haveSsse3()) i = convert565Shuffled(src, dst, n);
#endif
#if defined(__SSE2__)
    // Eight pixels at a time: the words widened to 32-bit lanes, the three
    // fields moved into bytes 0 to 2 of each lane, then the lanes packed to
    // 3 bytes each (24 bytes stored exactly, never past the run).
    const __m128i zero = _mm_setzero_si128();
    const __m128i redMask = _mm_set1_epi32(0xF8), greenMask = _mm_set1_epi32(0xFC00),
                  blueMask = _mm_set1_epi32(0xF80000);
    const __m128i low24 = _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF);
    const __m128i high24 = _mm_set_epi32(0xFFFF, 0xFF000000, 0xFFFF, 0xFF000000);
    const __m128i lane0 = _mm_set_epi32(0, 0, -1, -1);
    auto pack = [&](__m128i w, uint8_t* out) {
      const __m128i v = _mm_or_si128(
          _mm_or_si128(_mm_and_si128(_mm_srli_epi32(w, 8), redMask), _mm_and_si128(_mm_slli_epi32(w, 5), greenMask)),
          _mm_and_si128(_mm_slli_epi32(w, 19), blueMask));
      // In each 64-bit half: pixel a in bytes 0-2, pixel b moved to bytes 3-5.
      const __m128i halves = _mm_or_si128(_mm_and_si128(v, low24), _mm_and_si128(_mm_srli_epi64(v, 8), high24));
      // The upper half's 6 bytes moved down to bytes 6-11.
      const __m128i packed =
          _mm_or_si128(_mm_and_si128(halves, lane0), _mm_srli_si128(_mm_andnot_si128(lane0, halves), 2));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
      const int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
      std::memcpy(out + 8, &tail, 4);
    };
    for (; i + 8 <= n; i += 8) {
      const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
      pack(_mm_unpacklo_epi16(words, zero), dst + 3 * i);
      pack(_mm_unpackhi_epi16(words, zero), dst + 3 * i + 12);
    }
#endif
    for (; i < n; ++i) convert565(loadU16(src + 2 * i), dst + 3 * i);
  }
};
struct FromIndex {
  static constexpr uint32_t in = 1, out = 1;
  static void run(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t n) { std::memcpy(dst, src, n); }
};

// A frame being decoded: its size and its locked, zero-filled block.
template <class Pixel>
class Canvas {
 public:
  Canvas(int32_t width, int32_t height, uint32_t pixelBytes)
      : width_(width),
        height_(height),
        block_(GlobalBlock::allocate(pixelBytes)),
        lock_(std::in_place, block_),
        bytes_(lock_->bytes()) {}

  // Draws count pixels from src, the first at column x of row y; pixels
  // outside the frame are skipped (src holds all count of them).
  void drawSpan(int64_t x, int64_t y, uint64_t count, const uint8_t* src) const {
    if (y < 0 || y >= height_) return;
    const int64_t first = std::max<int64_t>(x, 0);
    const int64_t end = std::min<int64_t>(x + static_cast<int64_t>(count), width_);  // |x|, count below 2^32
    if (first >= end) return;
    src += static_cast<size_t>(first - x) * Pixel::in;
    uint8_t* dst =
        bytes_ + (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(first)) * Pixel::out;
    Pixel::run(src, dst, static_cast<size_t>(end - first));
  }
  // Unlocks and hands the block over.
  HGLOBAL finish() {
    lock_.reset();
    return block_.release();
  }

 private:
  int32_t width_, height_;
  GlobalBlock block_;
  std::optional<BlockLock> lock_;  // released before the block
  uint8_t* bytes_;
};

void writeHeader(ImageHeader* header, int32_t width, int32_t height, uint32_t pixelBytes, const FrameForm& form) {
  header->width = width;
  header->height = height;
  header->pixelBytes = static_cast<int32_t>(pixelBytes);
  header->colourType = static_cast<int32_t>(form.colourType);
  header->bitsPerPixel = form.bitsPerPixel;
  header->paletteEntries = form.paletteEntries;
}

// A frame refused after its block was allocated: the block is
// freed (by its owner) and the host's pixel slot holds no stale handle.
ResultCode dropFrame(ImageBuffers* buffers) {
  buffers->pixels = nullptr;
  return ResultCode::Failed;
}

// Kind 0: a rectangle of the plain sheet image, whose row length is the
// sheet width as stored.
ResultCode atlasFrame(const SheetHandle& sheet, int32_t index, ImageHeader* header, ImageBuffers* buffers) {
  const ByteView view = sheet.sheet();
  const uint64_t dimensions = atlasDimensionsOffset(sheet.frameCount);
  const int64_t rowLength = readAtlasDimensions(view, dimensions)->sheetWidth;  // Open checked the dimensions
  const int64_t area = static_cast<int64_t>(dimensions + kAtlasDimensionBytes);
  const AtlasRecord frame = *readAtlasRecord(view, sheet.frameOffsets[static_cast<size_t>(index)]);  // and the records
  const auto pixelBytes = pixelBytesOf(frame.width, frame.height, From4444::out);
  if (!pixelBytes) return ResultCode::Failed;

  Canvas<From4444> canvas(frame.width, frame.height, *pixelBytes);
  const uint64_t rowBytes = uint64_t{static_cast<uint32_t>(frame.width)} * From4444::in;
  for (int32_t y = 0; y < frame.height && frame.width > 0; ++y) {
    const int64_t at = area + 2 * ((int64_t{frame.top} + y) * rowLength + frame.left);
    const uint8_t* src = at < 0 ? nullptr : view.at(static_cast<uint64_t>(at), rowBytes);
    if (src == nullptr) return dropFrame(buffers);
    canvas.drawSpan(0, y, static_cast<uint32_t>(frame.width), src);
  }
  writeHeader(header, frame.width, frame.height, *pixelBytes, kRgba);
  buffers->pixels = canvas.finish();
  buffers->palette = nullptr;
  return ResultCode::Ok;
}

// Kinds 1 and 2: spans whose pixels follow one another in the pixel data
// from pixelBase + pixelOffset.
template <class Pixel>
ResultCode spanFrame(const SheetHandle& sheet, int32_t index, ImageHeader* header, ImageBuffers* buffers) {
  const ByteView view = sheet.sheet();
  const uint32_t o = sheet.frameOffsets[static_cast<size_t>(index)];
  const SpanFrameRecord frame = *readSpanFrame(view, o);  // the walk in Open checked the record
  const auto spans = view.sub(o + kSpanFrameHead, uint64_t{kSpanBytes} * frame.spanCount);
  const auto pixelBytes = pixelBytesOf(frame.width, frame.height, Pixel::out);
  if (!pixelBytes || !spans) return ResultCode::Failed;

  Canvas<Pixel> canvas(frame.width, frame.height, *pixelBytes);
  uint64_t source = uint64_t{sheet.pixelBase} + frame.pixelOffset;
  for (uint64_t at = 0; at < spans->size(); at += kSpanBytes) {
    const SpanRecord span = *readSpan(*spans, at);
    if (span.count == 0) continue;  // no pixel, no source
    const uint64_t bytes = uint64_t{span.count} * Pixel::in;
    const uint8_t* src = view.at(source, bytes);
    if (src == nullptr) return dropFrame(buffers);
    canvas.drawSpan(span.x, span.y, span.count, src);
    source += bytes;
  }

  GlobalBlock palette;
  if (sheet.hostPalette) {
    palette = GlobalBlock::allocate(kPaletteBytes);
    BlockLock lock(palette);
    std::memcpy(lock.bytes(), sheet.hostPalette->data(), kPaletteBytes);
  }
  writeHeader(header, frame.width, frame.height, *pixelBytes, sheet.hostPalette ? kIndexed : kRgb);
  buffers->pixels = canvas.finish();
  buffers->palette = palette.release();  // null for kind 1
  return ResultCode::Ok;
}

// Kind 3: the .dmm body, whose spans carry their pixels inline.
ResultCode inlineFrame(const SheetHandle& sheet, ImageHeader* header, ImageBuffers* buffers) {
  const ByteView view = sheet.sheet();
  const DmmHead head = *readDmmHead(view);  // Open checked the head
  const auto pixelBytes = pixelBytesOf(head.width, head.height, From565::out);
  if (!pixelBytes) return ResultCode::Failed;

  Canvas<From565> canvas(head.width, head.height, *pixelBytes);
  uint64_t at = kDmmBodyHead;
  for (int32_t k = 0; k < head.spanCount; ++k) {
    const auto span = readSpan(view, at);
    if (!span) return dropFrame(buffers);
    at += kSpanBytes;
    if (dmmSpanRefused(*span)) return dropFrame(buffers);  // the format's own refusal
    const uint64_t bytes = dmmPixelBytes(*span);
    if (bytes == 0) continue;
    const uint8_t* src = view.at(at, bytes);
    if (src == nullptr) return dropFrame(buffers);
    canvas.drawSpan(span->x, span->y, span->count, src);
    at += bytes;
  }
  writeHeader(header, head.width, head.height, *pixelBytes, kRgb);
  buffers->pixels = canvas.finish();
  buffers->palette = nullptr;
  return ResultCode::Ok;
}

}  // namespace

ResultCode decodeFrame(const SheetHandle& sheet, ImageHeader* header, ImageBuffers* buffers, int32_t index) {
  if (index < 0 || index >= sheet.frameCount) return ResultCode::Failed;
  switch (sheet.sheetKind) {
    case SheetKind::Atlas4444: return atlasFrame(sheet, index, header, buffers);
    case SheetKind::Span565: return spanFrame<From565>(sheet, index, header, buffers);
    case SheetKind::SpanIndexed: return spanFrame<FromIndex>(sheet, index, header, buffers);
    case SheetKind::InlineSpan565: return inlineFrame(sheet, header, buffers);
  }
  return ResultCode::Failed;
}
