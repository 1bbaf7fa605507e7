// index.html: every picture of a run with its source, frame, size and colour
// type, grouped by source file, and the failures.
#pragma once

#include <string>
#include <vector>

#include "run_report.h"

namespace plughost {

struct Picture {
  ItemKey key;
  std::string source;      // printable source file
  std::string member;      // printable member name; empty for a plain file
  int32_t frameCount = 0;  // frames in the source
  int32_t width = 0;
  int32_t height = 0;
  int32_t colourType = 0;
  std::string file;  // final relative path ('/'-joined); empty for an empty frame or a failed write
};

// Pictures and failures in ItemKey order.
std::string galleryHtml(const std::vector<Picture>& pictures, const ConvertReport& report);

}  // namespace plughost
