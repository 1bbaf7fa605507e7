// The pictures of a changed frame in the report, made on the workers while
// both versions' colours are at hand: the old and the new frame, and the
// difference (the new frame dimmed, every pixel that changed in magenta).
#pragma once

#include "comparison.h"
#include "report_folder.h"

namespace plughost::versions {

// The sink that writes them into the report's frames/ folder.
FrameSink reportImages(ReportFolder& folder);

// The difference view of two frames of one size.
FrameColours differenceView(const FrameColours& oldFrame, const FrameColours& newFrame);

}  // namespace plughost::versions
