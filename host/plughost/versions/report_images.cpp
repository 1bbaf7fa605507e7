#include "report_images.h"

#include <algorithm>

#include "errors.h"
#include "png_encode.h"
#include "xxh64.h"

namespace plughost::versions {

FrameColours differenceView(const FrameColours& a, const FrameColours& b) {
  FrameColours out{b.width, b.height, b.rgba};
  for (size_t p = 0; p + 3 < out.rgba.size(); p += 4) {
    uint8_t* px = &out.rgba[p];
    if (std::equal(px, px + 4, &a.rgba[p])) {
      // Halfway to white, and opaque, so that the marks stand out on any frame.
      for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(128 + px[c] / 2);
      px[3] = 255;
    } else {
      px[0] = 255, px[1] = 0, px[2] = 255, px[3] = 255;
    }
  }
  return out;
}

namespace {

std::vector<uint8_t> pngOf(const FrameColours& frame) {
  PixelView view;
  view.width = frame.width;
  view.height = frame.height;
  view.type = ColourType::Rgba;
  view.pixels = frame.rgba.data();
  std::vector<uint8_t> png;
  std::string error;
  if (!pictures::encodePng(view, {.level = 6, .transparency = {}}, png, error))
    throw FatalError("cannot make a picture of the report: " + error);
  return png;
}

}  // namespace

FrameSink reportImages(ReportFolder& folder) {
  return [&folder](Change& change, const FrameColours* a, const FrameColours* b) {
    if (!a && !b) return;
    // Named by what they show, so that two members of one name (an archive
    // may list a name twice) take two names, and the same for every -j.
    Xxh64 key;
    key.update(change.path.data(), change.path.size() + 1);
    key.update(&change.frame, sizeof change.frame);
    for (const FrameColours* f : {a, b}) {
      const uint64_t h = f ? xxh64(f->rgba) : 0;
      key.update(&h, sizeof h);
    }
    const std::string stem = "frames/" + hashHex(key.digest());
    const auto put = [&](const FrameColours* frame, const char* suffix, std::string& name) {
      if (!frame || frame->width == 0 || frame->height == 0) return;
      name = stem + suffix;
      folder.write(name, pngOf(*frame));
    };
    put(a, ".old.png", change.images.oldImage);
    put(b, ".new.png", change.images.newImage);
    if (a && b && a->width == b->width && a->height == b->height) {
      const FrameColours difference = differenceView(*a, *b);
      put(&difference, ".diff.png", change.images.difference);
    }
  };
}

}  // namespace plughost::versions
