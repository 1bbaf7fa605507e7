// The PNG files of PNG_DIR that import does not read back, though a modder
// may have edited them: an animated PNG (its frames' own PNGs are what
// import reads), an edit convert set aside as <frame>.mine.png, and a PNG
// the convert did not write (a frame added as walker.spr.4.png, a picture
// saved under a new name). Each is said, never taken in silence.
#pragma once

#include <string>
#include <vector>

#include "file_bytes.h"
#include "import_plan.h"

namespace plughost::roundtrip {

// One line in words for each such file (at most a few dozen, then a count).
std::vector<std::string> unreadPngs(const ConfinedFiles& pngDir, const ImportPlan& plan);

}  // namespace plughost::roundtrip
