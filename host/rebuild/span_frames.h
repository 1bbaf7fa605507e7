// Span-coded frames (kinds 1 and 2 of a sheet, the .dmm image): what a frame
// covers and holds, and how an edit changes it (the rule is in rebuild.h).
#pragma once

#include <cstdint>
#include <vector>

#include "colour_map.h"

namespace plughost::rebuild {

// A span as stored: its first pixel's place, its count field, and the number
// of pixels it carries (a .dmm span of count 0 or less carries none).
struct StoredSpan {
  int32_t x = 0, y = 0;
  uint32_t count = 0;
  uint32_t pixels = 0;
};

// A frame's size, spans, and each span pixel's value in span order (a 5-6-5
// word or a palette index).
struct SpanFrameData {
  int32_t width = 0, height = 0;
  std::vector<StoredSpan> spans;
  std::vector<uint16_t> values;
};

// How an edit's colours become the frame's values.
struct SpanValues {
  bool indexed = false;             // palette indices (kind 2), else 5-6-5 words
  PaletteMapper* mapper = nullptr;  // indexed only
  const MapOptions* options = nullptr;
};

// The edited frame: its spans and values (the original spans when keptSpans),
// and the frame the plugin should decode.
struct EditedSpans {
  bool keptSpans = false;
  SpanFrameData frame;
  ExpectedFrame expected;
};

EditedSpans editSpanFrame(const SpanFrameData& original, int32_t frame, const RgbaImage& image,
                          const SpanValues& values, Summary& summary);

}  // namespace plughost::rebuild
