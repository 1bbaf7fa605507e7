/*
 * Gives change classes their two spellings, puts changes in order and tallies them by class. The
 * tally uses the numeric value of a class as its array index, so the enum, kChangeClasses and both
 * switches have to be kept in step.
 */
#include "change.h"

#include <tuple>

namespace plughost::versions {

const char* className(ChangeClass c) {
  switch (c) {
    case ChangeClass::Added: return "added";
    case ChangeClass::Removed: return "removed";
    case ChangeClass::Moved: return "moved";
    case ChangeClass::PixelsChanged: return "pixels-changed";
    case ChangeClass::PaletteOnly: return "palette-only";
    case ChangeClass::FramesAdded: return "frames-added";
    case ChangeClass::FramesRemoved: return "frames-removed";
    case ChangeClass::SizeChanged: return "size-changed";
    case ChangeClass::BytesOnly: return "bytes-only";
    case ChangeClass::BytesChanged: return "bytes-changed";
    case ChangeClass::Unreadable: return "unreadable";
  }
  // Reached only by a value outside the enum, since each enumerator returns above.
  return "unreadable";
}

const char* classWords(ChangeClass c) {
  switch (c) {
    case ChangeClass::Added: return "added";
    case ChangeClass::Removed: return "removed";
    case ChangeClass::Moved: return "moved";
    case ChangeClass::PixelsChanged: return "pixels changed";
    case ChangeClass::PaletteOnly: return "palette only";
    case ChangeClass::FramesAdded: return "frames added";
    case ChangeClass::FramesRemoved: return "frames removed";
    case ChangeClass::SizeChanged: return "size changed";
    case ChangeClass::BytesOnly: return "bytes only";
    case ChangeClass::BytesChanged: return "bytes changed";
    case ChangeClass::Unreadable: return "unreadable";
  }
  return "unreadable";
}

bool changeBefore(const Change& a, const Change& b) {
  // A whole-file change has frame -1 and so comes before frame 0 of the same path. Classes compare
  // in the order the enum declares them; oldPath settles what is still equal.
  return std::tie(a.path, a.frame, a.kind, a.oldPath) < std::tie(b.path, b.frame, b.kind, b.oldPath);
}

uint64_t DiffCounts::total() const {
  uint64_t n = 0;
  for (uint64_t c : byClass) n += c;
  return n;
}

DiffCounts countChanges(const std::vector<Change>& changes) {
  DiffCounts counts;
  // The classes run from 0 to 10, which fits the 11 slots; a class added without raising
  // kChangeClasses would write past the end. The source and decoded counts stay zero here.
  for (const Change& c : changes) ++counts.byClass[static_cast<size_t>(c.kind)];
  return counts;
}

}  // namespace plughost::versions
