// The import's reader of a convert's manifest on any bytes. Beyond crashes,
// a plan it accepts must keep every path it names inside its folder: no
// absolute path, no "." or ".." component, nothing empty.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "import_plan.h"

using namespace plughost::roundtrip;

namespace {

void requireInside(const std::string& path) {
  if (path.empty() || path.front() == '/') std::abort();
  for (size_t begin = 0;;) {
    const size_t end = path.find('/', begin);
    const std::string part = path.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (part.empty() || part == "." || part == "..") std::abort();
    if (end == std::string::npos) return;
    begin = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const bool moved : {false, true}) {
    ImportPlan plan;
    std::string error;
    const auto game = moved ? std::optional<std::filesystem::path>("game") : std::nullopt;
    if (!readImportPlan(text, game, plan, error)) {
      if (error.empty()) std::abort();  // a refusal always says why
      continue;
    }
    for (const PlannedSource& s : plan.sources) {
      requireInside(s.below);
      for (const ImagePngs& image : s.images) {
        if (image.frames.empty()) std::abort();
        for (const FramePng& f : image.frames) requireInside(f.path);
        if (!image.sheet.empty()) requireInside(image.sheet);
        if (!image.atlas.empty()) requireInside(image.atlas);
      }
    }
  }
  return 0;
}
