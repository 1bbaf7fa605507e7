// Comparing what two versions hold at one path: a file or member with its
// frames (the pixels counted where both versions' colours are at hand), and
// an archive member by member. What lies in one version only is handed back
// as a candidate, for the moves to be found across the whole version.
#pragma once

#include <functional>
#include <vector>

#include "change.h"
#include "version_record.h"
#include "version_scan.h"

namespace plughost::versions {

// Where the pictures of a changed frame go: called with the change (its
// path and frame set) and the colours of each version (null where not
// kept); sets change.images.
using FrameSink = std::function<void(Change& change, const FrameColours* oldColours, const FrameColours* newColours)>;

// Which entries are compared (--match): a source by its path, a member by
// its path inside the archive.
using EntryFilter = std::function<bool(const std::string& sourcePath, const std::string* member)>;

// What lies in one version only: removed (in the old) or added (in the new).
struct Candidate {
  Entry entry;
  std::string archive;                   // the archive it is a member of; empty for a source
  bool inAddedOrRemovedArchive = false;  // the archive's own change covers it unless it moved
};

struct SourceComparison {
  std::vector<Change> changes;
  std::vector<Candidate> removed, added;
};

// Both decoded; colours of either version may be empty (not kept).
SourceComparison compareSources(const DecodedSource& oldSource, const DecodedSource& newSource,
                                const EntryFilter& filter, const FrameSink& sink);

// The moves among what lies in one version only, matched by the pictures'
// likeness (a file that is no picture by its bytes), in path order; the rest
// are added and removed.
std::vector<Change> matchMoves(std::vector<Candidate> removed, std::vector<Candidate> added);

}  // namespace plughost::versions
