/*
 * Decides from the earlier record, the source as it is now and the caller's checks whether a
 * source's recorded files can stay.
 */
#include "resume_plan.h"

#include <algorithm>

namespace plughost {

namespace {

bool filesStand(const SourceRecord& prior, const ResumeFacts& facts) {
  return std::all_of(prior.outputs.begin(), prior.outputs.end(), [&](const OutputRecord& o) {
    // An empty path or palette names no file, so there is nothing to check for it.
    return (o.path.empty() || facts.onDisk(o)) && (o.palette.empty() || facts.paletteWhole(o.palette));
  });
}

}  // namespace

Resume resumePlan(const SourceRecord& prior, const Source* now, const ResumeFacts& facts) {
  if (now == nullptr) return Resume::Keep;
  if (facts.force || !prior.complete) return Resume::Redo;
  // The hash is asked for last, and only when the times differ; without a sameBytes callback a
  // changed time means Redo.
  const bool same = prior.size == now->size && now->problem.empty() &&
                    prior.extras == (facts.extras ? facts.extras(prior) : "") &&
                    (prior.modified == now->modified || (facts.sameBytes && facts.sameBytes(prior, *now)));
  return same && filesStand(prior, facts) ? Resume::Keep : Resume::Redo;
}

}  // namespace plughost
