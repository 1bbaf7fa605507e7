// conflicts.html of a rebase: each edit that could not be carried, with the
// old version's frame (when the old version is still where it was), the new
// version's frame and the edit (its .mine.png) side by side, in the
// gallery's style. Offline: the style is inline, there is no script.
#pragma once

#include <string>
#include <vector>

#include "rebase_plan.h"

namespace plughost::versions {

// The page's text; the pictures are the files of the folder it lies in.
std::string conflictsPage(const std::vector<RebaseEdit>& edits);

}  // namespace plughost::versions
