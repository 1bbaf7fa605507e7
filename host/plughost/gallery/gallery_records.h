// The gallery's model from what the output stage recorded for each source,
// so that sources kept from an earlier run are shown as well as those done
// now.
#pragma once

#include <vector>

#include "gallery_model.h"
#include "manifest.h"
#include "run_report.h"
#include "sources.h"

namespace plughost {

// records[i] is what sources[i] gave; runFiles are the files of the run as a
// whole (the palettes' swatches are linked from the sources that use them).
GalleryModel galleryModelOf(const std::vector<Source>& sources, const std::vector<SourceRecord>& records,
                            const std::vector<OutputRecord>& runFiles, const ConvertReport& report);

}  // namespace plughost
