#include "png_deflate.h"

#include <cstddef>
#include <vector>

namespace plughost::pictures {

namespace {

// The sample a level-1 plan is tried on: bands of kBandRows rows, one in
// every kBandStep rows (an eighth of a tall picture, all of a short one).
constexpr uint32_t kBandRows = 8, kBandStep = 64;

// The bytes zlib level 1 makes of the sample rows filtered by choice: a
// cheap stand-in for the size of the whole picture under that filter.
size_t sampleBytes(const PixelView& view, FilterChoice choice) {
  DeflatePlan trial;
  trial.filter = choice;
  trial.level = 1;
  Deflater deflater(trial);
  if (!deflater.ok()) return 0;
  const int bpp = bytesPerPixel(view.type);
  const size_t stride = size_t{view.width} * static_cast<size_t>(bpp);
  RowFilter filter(choice, stride, bpp);
  const std::vector<uint8_t> zeroRow(stride, 0);
  std::vector<uint8_t> sink(1 << 16);
  z_stream& stream = deflater.stream();
  size_t made = 0;
  auto pump = [&](int flush) {
    do {
      stream.next_out = sink.data();
      stream.avail_out = static_cast<uInt>(sink.size());
      if (deflate(&stream, flush) == Z_STREAM_ERROR) return;
      made += sink.size() - stream.avail_out;
    } while (stream.avail_out == 0 || (flush == Z_NO_FLUSH && stream.avail_in > 0));
  };
  for (uint32_t y = 0; y < view.height; ++y) {
    if (y % kBandStep >= kBandRows) continue;
    const uint8_t* row = view.pixels + size_t{y} * stride;
    const std::vector<uint8_t>& filtered = filter.filter(row, y == 0 ? zeroRow.data() : row - stride);
    // A sample row is far below zlib's 32-bit counters (pictures wider than
    // 2^29 are not sampled).
    stream.next_in = const_cast<Bytef*>(filtered.data());  // zlib's interface is not const
    stream.avail_in = static_cast<uInt>(filtered.size());
    pump(Z_NO_FLUSH);
  }
  stream.next_in = nullptr;
  stream.avail_in = 0;
  pump(Z_FINISH);
  return made;
}

// Level 1: the filter by trial, Sub against adaptive on a sample, and
// zlib's level 6 behind it. Pictures of flat areas and edges (icons, drawn
// art) favour adaptive filtering, and their long matches make zlib's full
// search cheap. Smooth pictures favour Sub, and there zlib's search is
// costly for little gain: their chain is cut to 32 candidates and the
// lazy search to matches under 8 (on the benchmark's smooth set 1.24 x the
// bytes of level 6 in half its time).
DeflatePlan defaultPlan(const PixelView& view) {
  DeflatePlan plan;
  plan.level = 6;
  plan.strategy = Z_FILTERED;
  if (size_t{view.width} * static_cast<size_t>(bytesPerPixel(view.type)) >= (size_t{1} << 29)) {
    plan.filter = FilterChoice::Sub;
  } else {
    plan.filter = sampleBytes(view, FilterChoice::Adaptive) <= sampleBytes(view, FilterChoice::Sub)
                      ? FilterChoice::Adaptive
                      : FilterChoice::Sub;
  }
  if (plan.filter == FilterChoice::Sub) {
    plan.goodLength = 4;
    plan.lazyLength = 8;
    plan.niceLength = 128;
    plan.chainLength = 32;
  }
  return plan;
}

}  // namespace

DeflatePlan planFor(const PixelView& view, const DeflateLevel& asked) {
  DeflatePlan plan;
  const int level = asked.level;
  plan.level = level;
  if (level == 0 || (level == 1 && asked.quick && view.type == ColourType::Indexed)) return plan;
  if (level == 1 && asked.quick) {
    plan.filter = FilterChoice::Sub;
    plan.strategy = Z_FILTERED;
    return plan;
  }
  if (view.type == ColourType::Indexed) {
    // Filters predict smooth colour; on palette indices they mostly add
    // noise (adaptive filtering made the benchmark's sprites 7 % larger).
    // Small as sprites are, level 1 affords zlib's level 6.
    if (level == 1) plan.level = 6;
    return plan;
  }
  if (level == 1) return defaultPlan(view);
  plan.filter = level <= 3 ? FilterChoice::Sub : FilterChoice::Adaptive;
  plan.strategy = Z_FILTERED;
  return plan;
}

Deflater::Deflater(const DeflatePlan& plan) {
  // Window and memory as zlib's defaults; equal plans give equal bytes.
  started_ = deflateInit2(&stream_, plan.level, Z_DEFLATED, 15, 8, plan.strategy) == Z_OK;
  ok_ = started_ && (plan.chainLength == 0 || deflateTune(&stream_, plan.goodLength, plan.lazyLength, plan.niceLength,
                                                          plan.chainLength) == Z_OK);
}

Deflater::~Deflater() {
  if (started_) deflateEnd(&stream_);
}

}  // namespace plughost::pictures
