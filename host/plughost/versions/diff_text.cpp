/*
 * Turns the changes of a finished diff into text, as lines for people or as JSON lines. printDiff
 * takes the changes in the order it gets them, hands each to changeLine or changeJson, and can end
 * with the totals from the result's counts. changeLine joins the class words, the place and a
 * detail chosen by class, while changeJson picks its fields in a switch of its own, so a class
 * with new data needs a case in both. Lines for people pass paths and reasons through printable;
 * the JSON builder gets them as they are.
 */
#include "diff_text.h"

#include "json.h"
#include "text_util.h"

namespace plughost::versions {

namespace {

std::string sizeText(uint32_t w, uint32_t h) { return std::to_string(w) + " x " + std::to_string(h); }

std::string counted(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Shows at most 16 indices: 17 entries give the first 16 and then ", ...". The count printed
// before the list still tells the full number.
std::string entryList(const std::vector<uint8_t>& entries) {
  std::string text;
  for (size_t i = 0; i < entries.size() && i < 16; ++i) text += (i ? ", " : "") + std::to_string(entries[i]);
  if (entries.size() > 16) text += ", ...";
  return text;
}

// What follows the path in a line for people.
std::string detail(const Change& c) {
  switch (c.kind) {
    case ChangeClass::PixelsChanged:
      // An unset count means unknown, which is kept apart from a count of 0.
      if (!c.pixels) return "(the old pixels are not at hand to count)";
      if (!c.box) return counted(*c.pixels, "pixel", "pixels");
      return counted(*c.pixels, "pixel", "pixels") + " in " + sizeText(c.box->width, c.box->height) + " at " +
             std::to_string(c.box->x) + "," + std::to_string(c.box->y);
    case ChangeClass::PaletteOnly: {
      std::string text = counted(c.entries.size(), "entry", "entries");
      if (!c.entries.empty()) text += " (" + entryList(c.entries) + ")";
      return c.reordered ? text + ", the same colours reordered" : text;
    }
    case ChangeClass::SizeChanged:
      return sizeText(c.oldWidth, c.oldHeight) + " -> " + sizeText(c.newWidth, c.newHeight);
    case ChangeClass::FramesAdded:
    case ChangeClass::FramesRemoved:
      return std::to_string(c.oldFrames) + " -> " + std::to_string(c.newFrames) + " frames";
    case ChangeClass::Added:
    case ChangeClass::Removed:
      // A negative member count means the source is no archive; the reason then stands alone and
      // may be empty, in which case changeLine leaves out its second colon.
      if (c.members >= 0) return "an archive of " + counted(static_cast<uint64_t>(c.members), "member", "members");
      return printable(c.reason);
    case ChangeClass::Unreadable: return printable(c.reason);
    default: return "";
  }
}

std::string where(const Change& c) {
  std::string text = printable(c.kind == ChangeClass::Moved ? c.oldPath + " -> " + c.path : c.path);
  // A negative frame means the change concerns the source or member as a whole.
  if (c.frame >= 0) text += " frame " + std::to_string(c.frame);
  return text;
}

}  // namespace

// With frame 2, 5 pixels and a 3 x 2 box at 10,4, the path a.bin gives the class words, then ":
// a.bin frame 2: 5 pixels in 3 x 2 at 10,4".
std::string changeLine(const Change& c) {
  const std::string more = detail(c);
  return std::string(classWords(c.kind)) + ": " + where(c) + (more.empty() ? "" : ": " + more);
}

// A field that does not apply is left out, not written as null, so a reader has to test for its
// presence.
std::string changeJson(const Change& c) {
  json::Object o;
  o.add("type", "change").add("class", className(c.kind)).add("path", c.path);
  if (c.kind == ChangeClass::Moved) o.add("from", c.oldPath);
  if (c.frame >= 0) o.add("frame", c.frame);
  if (c.kind != ChangeClass::Added && c.kind != ChangeClass::Moved) o.add("oldBytes", c.oldBytes);
  if (c.kind != ChangeClass::Removed) o.add("newBytes", c.newBytes);
  switch (c.kind) {
    case ChangeClass::PixelsChanged:
      if (c.pixels) o.add("pixels", *c.pixels);
      if (c.box)
        o.raw(
            "box",
            json::Object().add("x", c.box->x).add("y", c.box->y).add("w", c.box->width).add("h", c.box->height).str());
      break;
    case ChangeClass::PaletteOnly: {
      // The array is built by hand and holds every entry, without the limit of 16; no entries give
      // [].
      std::string list = "[";
      for (size_t i = 0; i < c.entries.size(); ++i) list += (i ? "," : "") + std::to_string(c.entries[i]);
      o.raw("entries", list + "]").add("reordered", c.reordered);
      break;
    }
    case ChangeClass::SizeChanged:
      o.raw("oldSize", json::Object().add("w", c.oldWidth).add("h", c.oldHeight).str())
          .raw("newSize", json::Object().add("w", c.newWidth).add("h", c.newHeight).str());
      break;
    case ChangeClass::FramesAdded:
    case ChangeClass::FramesRemoved: o.add("oldFrames", c.oldFrames).add("newFrames", c.newFrames); break;
    default: break;
  }
  if (c.members >= 0) o.add("members", c.members);
  if (!c.reason.empty()) o.add("reason", c.reason);
  return o.str();
}

void printDiff(const DiffResult& r, bool json, bool summary, std::ostream& out) {
  for (const Change& c : r.changes) out << (json ? changeJson(c) : changeLine(c)) << "\n";
  if (!summary) return;
  if (json) {
    json::Object classes;
    // Classes with a count of 0 are written too, so the keys stay the same from run to run; the
    // text summary skips them.
    for (ChangeClass k : kAllClasses) classes.add(className(k), r.counts.byClass[static_cast<size_t>(k)]);
    out << json::Object()
               .add("type", "summary")
               .add("old", r.oldLabel)
               .add("new", r.newLabel)
               .add("changes", r.counts.total())
               .raw("classes", classes.str())
               .add("oldSources", r.counts.sourcesOld)
               .add("newSources", r.counts.sourcesNew)
               .add("decoded", r.counts.decoded)
               .str()
        << "\n";
    return;
  }
  if (r.counts.total() == 0) {
    out << "no differences (" << r.counts.sourcesNew << " sources)\n";
    return;
  }
  std::string classes;
  for (ChangeClass k : kAllClasses)
    if (const uint64_t n = r.counts.byClass[static_cast<size_t>(k)])
      classes += (classes.empty() ? "" : ", ") + std::string(classWords(k)) + ": " + std::to_string(n);
  out << "changes: " << r.counts.total() << " (" << classes << ")\n";
  out << "sources: " << r.counts.sourcesOld << " old, " << r.counts.sourcesNew << " new, " << r.counts.decoded
      << " decoded\n";
}

}  // namespace plughost::versions
