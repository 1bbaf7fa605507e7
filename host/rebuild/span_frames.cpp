#include "span_frames.h"

namespace plughost::rebuild {

namespace {

// Which pixels of a frame are covered, and by what value (the last span wins,
// as in the reader; pixels outside the frame are not part of it).
struct Coverage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> covered;
  std::vector<uint16_t> value;

  Coverage(uint32_t w, uint32_t h) : width(w), height(h), covered(size_t{w} * h), value(size_t{w} * h) {}
  // The index of the pixel at x, y when it lies in the frame.
  std::optional<size_t> at(int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
    return static_cast<size_t>(y) * width + static_cast<size_t>(x);
  }
};

// Only the part that the edit's frame also covers is needed: a pixel outside
// it is not part of the new frame, and the original's size (untrusted) does
// not decide what is allocated.
Coverage coverageOf(const SpanFrameData& f, const RgbaImage& image) {
  Coverage c(std::min(static_cast<uint32_t>(std::max(f.width, 0)), image.width),
             std::min(static_cast<uint32_t>(std::max(f.height, 0)), image.height));
  size_t k = 0;
  for (const StoredSpan& s : f.spans)
    for (uint32_t j = 0; j < s.pixels; ++j, ++k)
      if (const auto i = c.at(int64_t{s.x} + j, s.y)) {
        c.covered[*i] = 1;
        c.value[*i] = f.values[k];
      }
  return c;
}

// An edit's pixel: erased (nothing), or the value the frame takes.
std::optional<uint16_t> newValue(const Pixel& p, const SpanValues& v, Summary& summary) {
  const MapOptions& options = *v.options;
  if (isTransparent(p, options, summary)) return std::nullopt;
  if (v.indexed) return v.mapper->mapOpaque(p, options, summary);
  if (options.keyColour && p.is(*options.keyColour)) return std::nullopt;
  return round565(p, summary);
}

// Whether a covered value showed as transparent in the pictures it came from.
bool showedTransparent(uint16_t value, const SpanValues& v) {
  if (v.indexed) return v.mapper->zeroTransparent() && value == 0;
  if (!v.options->keyColour) return false;
  const Rgb8 c = colourOf565(value);
  const uint32_t key = *v.options->keyColour;
  return c == Rgb8{static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key)};
}

Coverage editedCoverage(const Coverage& old, int32_t frame, const RgbaImage& image, const SpanValues& v,
                        Summary& summary) {
  Coverage c(image.width, image.height);
  if (v.indexed) v.mapper->refuseMissing(frame, image, *v.options);
  forEachPixel(frame, image, [&](const Pixel& p) {
    const size_t i = size_t{p.y} * image.width + p.x;
    const auto before = old.at(p.x, p.y);
    const bool wasCovered = before && old.covered[*before];
    const auto value = newValue(p, v, summary);
    if (!value) {
      if (wasCovered && showedTransparent(old.value[*before], v)) c.covered[i] = 1, c.value[i] = old.value[*before];
    } else if (wasCovered || *value != 0) {
      c.covered[i] = 1, c.value[i] = *value;
    }
  });
  return c;
}

// One span a run of covered pixels, rows top first.
SpanFrameData rowRuns(const Coverage& c) {
  SpanFrameData f;
  f.width = static_cast<int32_t>(c.width);
  f.height = static_cast<int32_t>(c.height);
  for (uint32_t y = 0; y < c.height; ++y)
    for (uint32_t x = 0; x < c.width;) {
      const size_t row = size_t{y} * c.width;
      if (!c.covered[row + x]) {
        ++x;
        continue;
      }
      const uint32_t first = x;
      while (x < c.width && c.covered[row + x]) f.values.push_back(c.value[row + x++]);
      f.spans.push_back({static_cast<int32_t>(first), static_cast<int32_t>(y), x - first, x - first});
    }
  return f;
}

// The original spans, each pixel in the frame taking its new value.
SpanFrameData sameSpans(const SpanFrameData& original, const Coverage& c) {
  SpanFrameData f = original;
  size_t k = 0;
  for (const StoredSpan& s : f.spans)
    for (uint32_t j = 0; j < s.pixels; ++j, ++k)
      if (const auto i = c.at(int64_t{s.x} + j, s.y)) f.values[k] = c.value[*i];
  return f;
}

ExpectedFrame expectedOf(const Coverage& c, bool indexed) {
  ExpectedFrame e{static_cast<int32_t>(c.width),
                  static_cast<int32_t>(c.height),
                  indexed ? ColourType::Indexed : ColourType::Rgb,
                  {}};
  e.pixels.reserve(c.covered.size() * (indexed ? 1 : 3));
  for (size_t i = 0; i < c.covered.size(); ++i) {
    const uint16_t v = c.covered[i] ? c.value[i] : 0;
    if (indexed) {
      e.pixels.push_back(static_cast<uint8_t>(v));
    } else {
      const Rgb8 rgb = colourOf565(v);
      e.pixels.insert(e.pixels.end(), rgb.begin(), rgb.end());
    }
  }
  return e;
}

}  // namespace

EditedSpans editSpanFrame(const SpanFrameData& original, int32_t frame, const RgbaImage& image,
                          const SpanValues& values, Summary& summary) {
  const Coverage old = coverageOf(original, image);
  const Coverage c = editedCoverage(old, frame, image, values, summary);
  EditedSpans out;
  out.keptSpans = static_cast<int64_t>(c.width) == original.width &&
                  static_cast<int64_t>(c.height) == original.height && c.covered == old.covered;
  out.frame = out.keptSpans ? sameSpans(original, c) : rowRuns(c);
  out.expected = expectedOf(c, values.indexed);
  return out;
}

}  // namespace plughost::rebuild
