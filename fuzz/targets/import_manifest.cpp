// The import's reader of a convert's manifest on any bytes. Beyond crashes,
// a plan it accepts must keep every path it names inside its folder: no
// absolute path, no "." or ".." component, nothing empty; and every game
// file it reads must lie at or below a game folder it was given, whatever
// the manifest says its roots are.
#include <algorithm>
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

// The original lies at root or below it.
void requireBelow(const std::filesystem::path& original, const std::filesystem::path& root) {
  if (original == root) return;
  const std::filesystem::path rel = original.lexically_normal().lexically_relative(root);
  if (rel.empty() || rel.is_absolute()) std::abort();
  for (const auto& part : rel)
    if (part == "..") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> recorded = {"/game", "/other/game"};
  for (const bool moved : {false, true}) {
    ImportPlan plan;
    std::string error;
    GameRoots roots;
    if (moved)
      roots.game = std::filesystem::path("/moved");
    else
      roots.recorded = recorded;
    if (!readImportPlan(text, roots, plan, error)) {
      if (error.empty()) std::abort();  // a refusal always says why
      continue;
    }
    for (const PlannedSource& s : plan.sources) {
      requireInside(s.below);
      if (moved)
        requireBelow(s.original, "/moved");
      else if (std::find(recorded.begin(), recorded.end(), s.record.inputRoot) == recorded.end())
        std::abort();  // a root nobody gave
      else
        requireBelow(s.original, s.record.inputRoot);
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
