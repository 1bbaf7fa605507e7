/*
 * Builds the conflicts page as one string. conflictsPage picks the edits whose outcome is a
 * conflict, and conflictItem turns each into a section from its names, its note and up to three
 * pictures. Paths, notes and reasons go through printable and then htmlEscape before they enter
 * the markup.
 */
#include "conflicts_page.h"

#include "gallery_assets.h"
#include "text_util.h"

namespace plughost::versions {

namespace {

// The path is encoded as a URL first and escaped for the attribute second. The caption enters the
// page as it is, so it must be plain text without markup characters.
std::string picture(const std::string& path, const char* caption) {
  if (path.empty()) return "<figure><figcaption>" + std::string(caption) + ": none</figcaption></figure>";
  const std::string src = htmlEscape(urlPath(path));
  return "<figure><a href=\"" + src + "\"><img src=\"" + src + "\" alt=\"" + caption + "\"></a><figcaption>" + caption +
         ": " + htmlEscape(printable(path)) + "</figcaption></figure>";
}

// Without an old picture the figure gives the reason from wasMissing instead.
std::string oldPicture(const RebaseEdit& e) {
  if (!e.was.empty()) return picture(e.was, "old frame");
  return "<figure class=\"missing\"><figcaption>old frame: not available (" + htmlEscape(printable(e.wasMissing)) +
         ")</figcaption></figure>";
}

std::string conflictItem(const RebaseEdit& e) {
  const std::string note = e.note.empty() ? "" : "; " + htmlEscape(printable(e.note));
  return "<section class=\"conflict\"><h2>" + htmlEscape(editName(e)) + " <small>(" + outcomeName(e.outcome) + note +
         ")</small></h2><div class=\"pair\">" + oldPicture(e) + picture(e.frame, "new frame") +
         picture(e.mine, "your edit") + "</div></section>\n";
}

}  // namespace

std::string conflictsPage(const std::vector<RebaseEdit>& edits) {
  // Collected ahead of the page because the heading above the items needs their count.
  std::string items;
  size_t count = 0;
  for (const RebaseEdit& e : edits)
    if (isConflict(e.outcome)) {
      items += conflictItem(e);
      ++count;
    }
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>conflicts</title><style>" +
         std::string(kGalleryStyle) +
         ".pair{display:flex;gap:1em;flex-wrap:wrap}.pair img{image-rendering:pixelated;min-width:64px}"
         "</style></head><body><h1>" +
         std::to_string(count) +
         " conflicts</h1><p>Each edit below could not be carried onto the new version: the new frame has the "
         "frame's name, your edit is kept beside it. Edit the new frame, remove the .mine.png, and import "
         "again.</p>\n" +
         items + "</body></html>\n";
}

}  // namespace plughost::versions
