// How the rows of one PNG image are filtered and deflated: the plan a level
// gives for a picture, and the zlib stream it sets up. Equal pixels and
// level give an equal plan, so equal bytes, in every build.
#pragma once

#include <zlib.h>

#include "pixel_view.h"
#include "png_filter.h"

namespace plughost::pictures {

struct DeflatePlan {
  FilterChoice filter = FilterChoice::None;
  int level = 0;  // zlib's
  int strategy = Z_DEFAULT_STRATEGY;
  // deflateTune's values when they differ from the level's own (chain 0: not tuned).
  int goodLength = 0, lazyLength = 0, niceLength = 0, chainLength = 0;
};

struct DeflateLevel {
  int level = 1;       // 0 to 9
  bool quick = false;  // a picture looked at in passing (a thumbnail)
};

// The plan for the view at a level. Level 1, the default, is chosen per
// picture (see the .cpp), and for a quick picture it is filter Sub (none
// when paletted) with zlib's level 1. The other levels are zlib's level of
// the same number with filter none for paletted images, Sub at 2 and 3,
// adaptive from 4 on.
DeflatePlan planFor(const PixelView& view, const DeflateLevel& level);

// A deflate stream set up by a plan, released at the end of its scope.
class Deflater {
 public:
  explicit Deflater(const DeflatePlan& plan);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  bool ok() const { return ok_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool started_ = false;  // deflateEnd is owed
  bool ok_ = false;
};

}  // namespace plughost::pictures
