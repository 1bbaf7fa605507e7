// Edits carried into a run from another output folder (rebase): for a frame
// or sheet this run writes, the edit a modder made on the same frame of an
// earlier version, and whether it is carried (its bytes become the frame's
// file, the user's) or a conflict (the fresh frame takes the name and the
// edit is kept beside it as <frame>.mine.png, the user's).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "manifest.h"

namespace plughost {

enum class CarryVerdict { Carry, Conflict };

struct CarriedEdit {
  CarryVerdict verdict = CarryVerdict::Conflict;
  std::vector<uint8_t> bytes;  // the edit's PNG file
  // Told where the files went: the frame's (empty when it could not be
  // written) and, for a conflict, the edit's beside it.
  std::function<void(const std::string& frame, const std::string& mine)> placed;
};

// What a frame is in this run: the source's path below its input, and the
// fresh file's record (member, frame, role, and hash of the bytes written).
// Called from the workers: must be thread-safe, and gives an edit once.
using CarriedEdits = std::function<std::optional<CarriedEdit>(const std::string& below, const OutputRecord& fresh)>;

}  // namespace plughost
