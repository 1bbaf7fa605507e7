// The resume plan of a run into a folder that holds an earlier run's
// manifest: which of the sources it recorded are kept as they are and which
// are done again.
#pragma once

#include <functional>
#include <string>

#include "manifest.h"
#include "sources.h"

namespace plughost {

enum class Resume { Keep, Redo };

// What the decision looks at besides the earlier record and the source now.
struct ResumeFacts {
  bool force = false;  // --force, or another command or other settings than the earlier run's
  // The extras the source would get now, from what it gave (StageSettings::extras).
  std::function<std::string(const SourceRecord&)> extras;
  // Whether a file the earlier run recorded still stands as recorded (the
  // user's edits: still there), and whether both files of a palette (its
  // .gpl and swatch) are.
  std::function<bool(const OutputRecord& output)> onDisk;
  // Whether a source of the same size whose time changed still has the
  // bytes it had (its hash): a copied game or a touch changes nothing.
  std::function<bool(const SourceRecord& prior, const Source& now)> sameBytes;
  std::function<bool(const std::string& palette)> paletteWhole;
};

// A source the earlier run recorded but this run does not have (now null) is
// kept: left as it is. One this run has is kept only when the earlier run
// completed it, its size and bytes are unchanged (the time alone, or else the
// hash when the time changed), it is readable, it gets the
// same extras, and every file recorded for it is still on disk; otherwise it
// is redone whole (its extras are files of its frames, so changing them
// means reading it again).
Resume resumePlan(const SourceRecord& prior, const Source* now, const ResumeFacts& facts);

}  // namespace plughost
