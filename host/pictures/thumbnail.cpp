#include "thumbnail.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace plughost::pictures {

namespace {

// Where one source column (or row) goes: the destination it starts in, its
// weight there, and the rest of its weight in the next one. With 1/d of a
// source unit as the measure (d the destination length, s the source
// length), a source pixel is d long and a destination pixel s long; since
// d <= s, a source pixel overlaps at most two destination pixels.
struct Span {
  uint32_t first = 0;
  uint32_t weightFirst = 0;
  uint32_t weightNext = 0;
};

std::vector<Span> spans(uint32_t source, uint32_t destination) {
  std::vector<Span> out(source);
  for (uint32_t i = 0; i < source; ++i) {
    const uint64_t start = uint64_t{i} * destination;
    const uint64_t end = start + destination;
    const uint64_t first = start / source;
    const uint64_t boundary = (first + 1) * source;
    out[i].first = static_cast<uint32_t>(first);
    out[i].weightFirst = static_cast<uint32_t>(end <= boundary ? destination : boundary - start);
    out[i].weightNext = destination - out[i].weightFirst;
  }
  return out;
}

// Sums of alpha-weighted red, green, blue and of alpha, times the overlap.
// A picture without alpha keeps no alpha sum: every alpha is 255, and the
// quotients come out the same with 255 cancelled (see finishRow).
template <bool kAlpha>
struct Sums {
  uint64_t red = 0, green = 0, blue = 0, alpha = 0;
  void add(const Sums& other, uint64_t weight) {
    red += other.red * weight;
    green += other.green * weight;
    blue += other.blue * weight;
    if constexpr (kAlpha) alpha += other.alpha * weight;
  }
};

uint8_t rounded(uint64_t sum, uint64_t total) { return static_cast<uint8_t>((sum + total / 2) / total); }

// (sum + total / 2) / total for one total and many sums, by a multiply in
// place of a division where numerator and total fit 32 bits: with
// inverse = 2^32 / total (rounded down), n * inverse / 2^32 is the quotient
// or one less, and one comparison tells which. Exact, so the bytes are those
// of the division.
class RoundedDivision {
 public:
  explicit RoundedDivision(uint64_t total)
      : total_(total), inverse_(total <= UINT32_MAX ? (uint64_t{1} << 32) / total : 0) {}
  uint8_t operator()(uint64_t sum) const {
    const uint64_t n = sum + total_ / 2;
    if (inverse_ == 0 || n > UINT32_MAX) return static_cast<uint8_t>(n / total_);
    uint64_t q = (n * inverse_) >> 32;
    if ((q + 1) * total_ <= n) ++q;
    return static_cast<uint8_t>(q);
  }

 private:
  uint64_t total_, inverse_;
};

// One source row, as RGBA, summed into the destination columns it covers.
// A pixel wholly inside one destination column has the whole weight there
// (the destination width): such runs are summed unweighted and multiplied
// once, the same integers as weighting each pixel, at a fraction of the
// multiplies when the picture is much wider than its thumbnail.
template <bool kAlpha>
void sumRow(const uint8_t* rgba, const std::vector<Span>& columns, std::vector<Sums<kAlpha>>& rowSums) {
  rowSums.assign(rowSums.size(), Sums<kAlpha>{});
  const uint64_t whole = rowSums.size();
  Sums<kAlpha> run;
  uint32_t runIn = 0;
  for (size_t x = 0; x < columns.size(); ++x) {
    const uint8_t* p = rgba + x * 4;
    const uint64_t a = kAlpha ? p[3] : 1;
    const Span& column = columns[x];
    if (column.first != runIn) {
      rowSums[runIn].add(run, whole);
      run = Sums<kAlpha>{};
      runIn = column.first;
    }
    if (column.weightNext == 0) {
      run.red += p[0] * a;
      run.green += p[1] * a;
      run.blue += p[2] * a;
      if constexpr (kAlpha) run.alpha += a;
      continue;
    }
    const Sums<kAlpha> pixel{p[0] * a, p[1] * a, p[2] * a, a};
    rowSums[column.first].add(pixel, column.weightFirst);
    rowSums[column.first + 1].add(pixel, column.weightNext);
  }
  if (!rowSums.empty()) rowSums[runIn].add(run, whole);
}

// A complete destination row from its sums (byTotal divides by the weights
// of one destination pixel); the sums are cleared for the row that reuses them.
// Without alpha every colour is (255 c + 255 total / 2) / (255 total) of the
// weighted sum c, which is (c + total / 2) / total for an even total, and
// for an odd one too (the two numerators differ by less than 255, and no
// multiple of 510 total lies between them).
template <bool kAlpha>
void finishRow(Picture& out, uint32_t row, std::vector<Sums<kAlpha>>& sums, const RoundedDivision& byTotal) {
  const size_t bpp = kAlpha ? 4 : 3;
  uint8_t* to = out.pixels.data() + size_t{row} * out.width * bpp;
  for (uint32_t x = 0; x < out.width; ++x, to += bpp) {
    const Sums<kAlpha>& s = sums[x];
    if constexpr (kAlpha) {
      if (s.alpha == 0) {
        std::memset(to, 0, bpp);
        continue;
      }
      to[0] = rounded(s.red, s.alpha);
      to[1] = rounded(s.green, s.alpha);
      to[2] = rounded(s.blue, s.alpha);
      to[3] = byTotal(s.alpha);
    } else {
      to[0] = byTotal(s.red);
      to[1] = byTotal(s.green);
      to[2] = byTotal(s.blue);
    }
  }
  sums.assign(out.width, Sums<kAlpha>{});
}

// The view's pixels into out's (Rgb or Rgba, sized already), each source
// pixel added to the destination pixels it overlaps by its overlap. Two
// destination rows are open at a time: the one a source row starts in and the
// next.
template <bool kAlpha>
void shrinkPixels(const PixelView& view, const Transparency& transparency, Picture& out) {
  const std::vector<Span> columns = spans(view.width, out.width);
  const std::vector<Span> rows = spans(view.height, out.height);
  const uint64_t total = uint64_t{view.width} * view.height;
  const RoundedDivision byTotal(total);
  std::vector<uint8_t> rgba(size_t{view.width} * 4);
  std::vector<Sums<kAlpha>> rowSums(out.width), current(out.width), next(out.width);
  uint32_t currentRow = 0;
  for (uint32_t y = 0; y < view.height; ++y) {
    rgbaRow(view, y, transparency, rgba.data());
    sumRow(rgba.data(), columns, rowSums);
    const Span& span = rows[y];
    if (span.first != currentRow) {  // the previous destination row is complete
      finishRow(out, currentRow, current, byTotal);
      current.swap(next);
      currentRow = span.first;
    }
    for (uint32_t x = 0; x < out.width; ++x) {
      current[x].add(rowSums[x], span.weightFirst);
      if (span.weightNext != 0) next[x].add(rowSums[x], span.weightNext);
    }
  }
  finishRow(out, currentRow, current, byTotal);
}

// The view's pixels as they are, in its own type.
void copyPixels(const PixelView& view, Picture& out) {
  out.type = view.type;
  out.pixels.assign(view.pixels,
                    view.pixels + size_t{view.width} * view.height * static_cast<size_t>(bytesPerPixel(view.type)));
  if (view.type == ColourType::Indexed) std::memcpy(out.palette.data(), view.palette, 1024);
}

}  // namespace

Size thumbnailSize(uint32_t width, uint32_t height, uint32_t maxSide) {
  if (fitsThumbnail(width, height, maxSide) || maxSide == 0) return {width, height};
  const bool wide = width >= height;
  const uint64_t longer = wide ? width : height;
  const uint64_t shorter = wide ? height : width;
  uint64_t scaled = (shorter * maxSide + longer / 2) / longer;
  if (scaled == 0) scaled = 1;
  const auto other = static_cast<uint32_t>(scaled);
  return wide ? Size{maxSide, other} : Size{other, maxSide};
}

bool shrinkTo(const PixelView& view, Size size, const Transparency& transparency, Picture& out, std::string& error) {
  if (!viewIsReadable(view) || view.width == 0 || view.height == 0 || size.width == 0 || size.height == 0 ||
      size.width > view.width || size.height > view.height) {
    error = "picture cannot be shrunk to that size";
    return false;
  }
  try {
    const bool alpha = view.type == ColourType::Rgba || needsAlpha(view, transparency) ||
                       (view.type == ColourType::Indexed && transparency.indexZero);
    out = Picture{};
    out.width = size.width;
    out.height = size.height;
    if (size.width == view.width && size.height == view.height && !alpha) {
      copyPixels(view, out);
      return true;
    }
    out.type = alpha ? ColourType::Rgba : ColourType::Rgb;
    out.pixels.resize(size_t{size.width} * size.height * (alpha ? 4 : 3));
    if (alpha)
      shrinkPixels<true>(view, transparency, out);
    else
      shrinkPixels<false>(view, transparency, out);
    return true;
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return false;
  }
}

bool makeThumbnail(const PixelView& view, const Transparency& transparency, Picture& out, std::string& error,
                   uint32_t maxSide) {
  return shrinkTo(view, thumbnailSize(view.width, view.height, maxSide), transparency, out, error);
}

}  // namespace plughost::pictures
