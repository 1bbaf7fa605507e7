// Comparing an entry is a chain: equal bytes end it -> unreadable in either
// version -> by kind: bytes of files that are no pictures, the members of an
// archive, the frames of a picture (each frame: size, then colours, then
// indices and palette) -> a picture whose bytes differ with every frame the
// same changed its bytes only.
#include "comparison.h"

#include <algorithm>
#include <map>

namespace plughost::versions {

namespace {

Change changeAt(ChangeClass kind, const Entry& oldEntry, const Entry& newEntry, int32_t frame = -1) {
  Change c;
  c.kind = kind;
  c.path = newEntry.path;
  c.frame = frame;
  c.oldBytes = oldEntry.bytes;
  c.newBytes = newEntry.bytes;
  return c;
}

// How many pixels differ in colour and the box around them.
void countPixels(const FrameColours& a, const FrameColours& b, Change& c) {
  // Both frames are walked by the size of a, so b must match it; compareFrame checks this before
  // it calls.
  uint64_t count = 0;
  // The box starts inside out so that the first differing pixel sets all four sides. x1 and y1 lie
  // one past the last such pixel: a lone one at (3, 5) leaves 3, 5, 4, 6, a box of 1 by 1.
  uint32_t x0 = a.width, y0 = a.height, x1 = 0, y1 = 0;
  for (uint32_t y = 0; y < a.height; ++y)
    for (uint32_t x = 0; x < a.width; ++x) {
      const size_t p = 4 * (size_t{y} * a.width + x);
      // Alpha is compared too: a pixel that only turned transparent counts as changed.
      if (std::equal(&a.rgba[p], &a.rgba[p] + 4, &b.rgba[p])) continue;
      ++count;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
    }
  c.pixels = count;
  // With nothing counted the sides are still inside out and the unsigned subtraction would wrap,
  // so the box stays unset.
  if (count) c.box = Box{x0, y0, x1 - x0, y1 - y0};
}

// Each colour becomes one number (255, 128, 0 is 0xff8000) and the sorted lists are compared, so a
// colour held twice by one palette must be held twice by the other.
bool sameColoursReordered(const PaletteColours& a, const PaletteColours& b) {
  std::vector<uint32_t> ca(256), cb(256);
  for (size_t i = 0; i < 256; ++i) {
    ca[i] = uint32_t{a[3 * i]} << 16 | uint32_t{a[3 * i + 1]} << 8 | a[3 * i + 2];
    cb[i] = uint32_t{b[3 * i]} << 16 | uint32_t{b[3 * i + 1]} << 8 | b[3 * i + 2];
  }
  std::sort(ca.begin(), ca.end());
  std::sort(cb.begin(), cb.end());
  return ca == cb;
}

// Needs a palette on both sides. The list of entries stays empty when the palettes are equal and
// the pixels merely name another entry of the same colour.
Change paletteChange(const FrameRecord& a, const FrameRecord& b, Change c) {
  c.kind = ChangeClass::PaletteOnly;
  for (size_t i = 0; i < 256; ++i)
    if (!std::equal(&(*a.palette)[3 * i], &(*a.palette)[3 * i] + 3, &(*b.palette)[3 * i]))
      c.entries.push_back(static_cast<uint8_t>(i));
  c.reordered = sameColoursReordered(*a.palette, *b.palette);
  c.oldPalette = a.palette;
  c.newPalette = b.palette;
  return c;
}

// The change of one frame, if any.
std::optional<Change> compareFrame(const FrameRecord& a, const FrameRecord& b, const FrameColours* ca,
                                   const FrameColours* cb, Change base) {
  if (a == b) return std::nullopt;
  base.oldWidth = a.width, base.oldHeight = a.height, base.newWidth = b.width, base.newHeight = b.height;
  if (a.width != b.width || a.height != b.height) {
    base.kind = ChangeClass::SizeChanged;
    return base;
  }
  const bool indexed = a.palette && b.palette;
  // The same colours at every pixel: only the palette (and which entry a
  // pixel names) differs. Another colour type with the same colours shows the same.
  if (a.colours == b.colours) return indexed ? std::optional(paletteChange(a, b, base)) : std::nullopt;
  // The pixels show other colours here, but only because their entries were recoloured. Tested
  // before the general case, which would report a changed drawing.
  if (indexed && a.indices == b.indices) return paletteChange(a, b, base);
  base.kind = ChangeClass::PixelsChanged;
  if (ca && cb && ca->rgba.size() == cb->rgba.size()) countPixels(*ca, *cb, base);
  return base;
}

// The result points into the caller's vector and is good only while that lives. Null means colours
// not kept or a frame past the end.
const FrameColours* colourAt(const std::vector<FrameColours>* frames, size_t f) {
  return frames && f < frames->size() ? &(*frames)[f] : nullptr;
}

// Frames pair by position, so one inserted at the front sets each old frame against a shifted
// neighbour. Going from 3 frames to 4, frames 0 to 2 are compared and a single FramesAdded change
// carries the counts 3 and 4.
void comparePictures(const Entry& a, const Entry& b, const std::vector<FrameColours>* ca,
                     const std::vector<FrameColours>* cb, const FrameSink& sink, std::vector<Change>& out) {
  const size_t before = out.size();
  const size_t common = std::min(a.frames.size(), b.frames.size());
  for (size_t f = 0; f < common; ++f) {
    std::optional<Change> c = compareFrame(a.frames[f], b.frames[f], colourAt(ca, f), colourAt(cb, f),
                                           changeAt(ChangeClass::PixelsChanged, a, b, static_cast<int32_t>(f)));
    if (!c) continue;
    // Called before the change is moved into the list, so that the images the sink sets stay with
    // it.
    if (sink) sink(*c, colourAt(ca, f), colourAt(cb, f));
    out.push_back(std::move(*c));
  }
  if (a.frames.size() != b.frames.size()) {
    Change c =
        changeAt(a.frames.size() < b.frames.size() ? ChangeClass::FramesAdded : ChangeClass::FramesRemoved, a, b);
    c.oldFrames = static_cast<int32_t>(a.frames.size());
    c.newFrames = static_cast<int32_t>(b.frames.size());
    out.push_back(std::move(c));
  }
  // For an archive's member, out may already hold changes of earlier members, hence the size at
  // entry rather than a test for empty.
  if (out.size() == before) out.push_back(changeAt(ChangeClass::BytesOnly, a, b));
}

Change unreadableChange(const Entry& a, const Entry& b) {
  Change c = changeAt(ChangeClass::Unreadable, a, b);
  if (a.kind == EntryKind::Unreadable) c.reason = "old: " + a.reason;
  if (b.kind == EntryKind::Unreadable) c.reason += (c.reason.empty() ? "new: " : "; new: ") + b.reason;
  return c;
}

void compareEntries(const Entry& a, const Entry& b, const std::vector<FrameColours>* ca,
                    const std::vector<FrameColours>* cb, const FrameSink& sink, std::vector<Change>& out) {
  // Equal bytes read alike: such a member may not even have been decoded.
  if (a.hash == b.hash && a.bytes == b.bytes) return;
  // Comes before the kinds are weighed: otherwise an entry unreadable on one side would pass as a
  // plain change of bytes and lose its reason.
  if (a.kind == EntryKind::Unreadable || b.kind == EntryKind::Unreadable) {
    out.push_back(unreadableChange(a, b));
    return;
  }
  if (a.kind == EntryKind::Picture && b.kind == EntryKind::Picture) return comparePictures(a, b, ca, cb, sink, out);
  out.push_back(changeAt(ChangeClass::BytesChanged, a, b));
}

// Slot 0 of the colours belongs to the source itself, so member i is found at 1 + i.
const std::vector<FrameColours>* memberColours(const DecodedSource& s, size_t i) {
  return s.colours.size() > 1 + i ? &s.colours[1 + i] : nullptr;
}

// Drops the archive's path and the one character after it: in the archive "a.zip", "a.zip/x.png"
// gives "x.png". The min keeps substr from throwing on a shorter path.
std::string memberName(const SourceRecord& archive, const Entry& member) {
  return member.path.substr(std::min(member.path.size(), archive.entry.path.size() + 1));
}

void compareArchives(const DecodedSource& a, const DecodedSource& b, const EntryFilter& filter, const FrameSink& sink,
                     SourceComparison& out) {
  const std::vector<std::string> keysA = memberKeys(a.record.members), keysB = memberKeys(b.record.members);
  std::map<std::string, size_t> inNew;
  for (size_t i = 0; i < keysB.size(); ++i) inNew.emplace(keysB[i], i);
  std::vector<bool> paired(keysB.size());
  const size_t before = out.changes.size();
  const auto wanted = [&](const SourceRecord& s, const Entry& m) {
    const std::string name = memberName(s, m);
    return !filter || filter(s.entry.path, &name);
  };
  for (size_t i = 0; i < keysA.size(); ++i) {
    const Entry& ma = a.record.members[i];
    const auto found = inNew.find(keysA[i]);
    if (found == inNew.end()) {
      if (wanted(a.record, ma)) out.removed.push_back({ma, a.record.entry.path, false});
      continue;
    }
    // Marked before the filter is asked, so that being left out is not mistaken for having no
    // partner in the loop below.
    paired[found->second] = true;
    if (!wanted(a.record, ma)) continue;
    const size_t first = out.changes.size();
    compareEntries(ma, b.record.members[found->second], memberColours(a, i), memberColours(b, found->second), sink,
                   out.changes);
    // compareEntries is not told of the archive, so the changes it just appended get its path
    // here. The sink has run by then and saw the field empty.
    for (size_t k = first; k < out.changes.size(); ++k) out.changes[k].archive = b.record.entry.path;
  }
  for (size_t j = 0; j < keysB.size(); ++j)
    if (!paired[j] && wanted(b.record, b.record.members[j]))
      out.added.push_back({b.record.members[j], b.record.entry.path, false});
  const bool membersChanged = out.changes.size() > before || !out.removed.empty() || !out.added.empty();
  // Under a filter the difference may lie in a member left out, so nothing is said of the archive
  // as a whole.
  if (!membersChanged && !filter)
    out.changes.push_back(changeAt(ChangeClass::BytesOnly, a.record.entry, b.record.entry));
}

}  // namespace

SourceComparison compareSources(const DecodedSource& a, const DecodedSource& b, const EntryFilter& filter,
                                const FrameSink& sink) {
  SourceComparison out;
  const Entry& ea = a.record.entry;
  const Entry& eb = b.record.entry;
  if (ea.hash == eb.hash && ea.bytes == eb.bytes && ea.kind == eb.kind) return out;
  if (ea.kind == EntryKind::Archive && eb.kind == EntryKind::Archive) {
    compareArchives(a, b, filter, sink, out);
    return out;
  }
  // A pair of archives has returned above, its members put to the filter one by one; here the
  // source's own path decides.
  if (filter && !filter(eb.path, nullptr)) return out;
  compareEntries(ea, eb, a.colours.empty() ? nullptr : &a.colours[0], b.colours.empty() ? nullptr : &b.colours[0], sink,
                 out.changes);
  return out;
}

namespace {

// For a move this fills the new side only; matchMoves adds the old path and size itself.
Change standalone(ChangeClass kind, const Candidate& candidate) {
  const Entry& e = candidate.entry;
  Change c;
  c.kind = kind;
  c.path = e.path;
  c.archive = candidate.archive;
  (kind == ChangeClass::Removed ? c.oldBytes : c.newBytes) = e.bytes;
  if (e.kind == EntryKind::Unreadable) c.reason = e.reason;
  return c;
}

}  // namespace

// Matching is one to one and greedy in path order: with a.png and b.png removed and one picture
// like both added as c.png, a.png moves to c.png and b.png is reported removed.
std::vector<Change> matchMoves(std::vector<Candidate> removed, std::vector<Candidate> added) {
  // Stable: members of one name keep their archive's order.
  const auto byPath = [](const Candidate& x, const Candidate& y) { return x.entry.path < y.entry.path; };
  std::stable_sort(removed.begin(), removed.end(), byPath);
  std::stable_sort(added.begin(), added.end(), byPath);
  // The added ones by what they hold, each list in path order.
  std::map<std::pair<EntryKind, uint64_t>, std::vector<size_t>> pool;
  for (size_t j = 0; j < added.size(); ++j)
    if (added[j].entry.kind != EntryKind::Unreadable)
      pool[{added[j].entry.kind, added[j].entry.likeness()}].push_back(j);
  // How many of each pool list are used up, which is also the position of the next free one.
  std::map<std::pair<EntryKind, uint64_t>, size_t> taken;
  std::vector<bool> moved(added.size());
  std::vector<Change> out;
  for (const Candidate& r : removed) {
    const auto key = std::make_pair(r.entry.kind, r.entry.likeness());
    const auto found = r.entry.kind == EntryKind::Unreadable ? pool.end() : pool.find(key);
    if (found != pool.end() && taken[key] < found->second.size()) {
      const Candidate& a = added[found->second[taken[key]++]];
      // The distance from the start gives the index back, which holds because added is not resized
      // or reordered after the sorts.
      moved[static_cast<size_t>(&a - added.data())] = true;
      Change c = standalone(ChangeClass::Moved, a);
      c.oldPath = r.entry.path;
      c.oldBytes = r.entry.bytes;
      out.push_back(std::move(c));
      continue;
    }
    if (!r.inAddedOrRemovedArchive) out.push_back(standalone(ChangeClass::Removed, r));
  }
  for (size_t j = 0; j < added.size(); ++j)
    if (!moved[j] && !added[j].inAddedOrRemovedArchive) out.push_back(standalone(ChangeClass::Added, added[j]));
  return out;
}

}  // namespace plughost::versions
