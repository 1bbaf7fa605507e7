// The packed sheet's rebuild in its parts: the container (declared length,
// zlib stream, bytes after it) around the unpacked sheet, and the sheet's
// kinds. Each kind takes the unpacked sheet as the reader holds it (a kind-0
// pixel area as one plain image) and gives the new one in stored form.
#pragma once

#include "draft.h"

namespace plughost::rebuild {

Bytes rebuildAtlasSheet(const Bytes& sheet, const FrameEdits& edits, const MapOptions& options, Draft& draft);
Bytes rebuildSpanSheet(const Bytes& sheet, const FrameEdits& edits, const MapOptions& options, Draft& draft);

}  // namespace plughost::rebuild
