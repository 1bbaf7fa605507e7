// The report is a chain: the changes into groups (an archive's members one
// group, any other file its folder's) -> groups onto pages -> each page the
// gallery's head, bar and contents, then its groups' sections.
#include "diff_report.h"

#include <cstdio>
#include <map>

#include "diff_text.h"
#include "gallery_assets.h"
#include "gallery_layout.h"
#include "text_util.h"

namespace plughost::versions {

namespace {

// The views of a change beside the gallery's style.
const char* const kDiffStyle = R"css(
.v{display:flex;flex-wrap:wrap;align-items:flex-start}
button.flip{font-size:.75em}
.k{font-weight:normal;color:#555}
.sw{display:grid;grid-template-columns:repeat(16,12px);gap:1px;padding:2px;background:#fff}
.sw i{display:block;width:12px;height:12px}
.sw i.c{outline:2px solid #e00;outline-offset:-1px}
.mv{font-size:.85em;margin:.2em 0}
)css";

// The flip: each button swaps its figure's picture between the old and the new frame.
const char* const kFlipScript = R"js(
(function(){
Array.prototype.forEach.call(document.querySelectorAll('button.flip'),function(b){
var img=b.closest('figure').querySelector('img');
b.addEventListener('click',function(){var old=img.getAttribute('data-side')==='old';
img.src=img.getAttribute(old?'data-new':'data-old');img.setAttribute('data-side',old?'new':'old');
b.textContent=old?'new (click for old)':'old (click for new)';});});
})();
)js";

std::string num(uint64_t n) { return std::to_string(n); }
// Encoded as a URL and then escaped, so the result can go straight into a quoted attribute.
std::string href(const std::string& file) { return htmlEscape(urlPath(file)); }

// "a/b/c.png" gives "a/b"; a path without a slash gives the empty string, which groupTitle shows
// as "(top)".
std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

struct Group {
  std::string name;  // the folder or archive; "" for the version's top
  // Positions in the result's list of changes, not copies; section uses the same numbers for its
  // ids.
  std::vector<size_t> changes;
  size_t page = 0;
};

// Groups come out in the order of their first change. A change of an archive itself has no archive
// set and so falls into its folder's group, while the changes of its members form a group named
// after the archive.
std::vector<Group> groupChanges(const std::vector<Change>& changes) {
  std::vector<Group> groups;
  std::map<std::string, size_t> byName;
  for (size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    const std::string name = c.archive.empty() ? parentOf(c.path) : c.archive;
    // The next free position is offered for the name: if the name is new it is taken and the group
    // appended, otherwise the position stored earlier comes back.
    const auto [it, fresh] = byName.emplace(name, groups.size());
    if (fresh) groups.push_back({name, {}, 0});
    groups[it->second].changes.push_back(i);
  }
  return groups;
}

// The groups onto pages of about perPage changes; a group is not cut.
size_t placeGroups(std::vector<Group>& groups, size_t total, const ReportLimits& limits) {
  // 0 means that index.html holds everything, and the groups keep page 0, which groupsOn is then
  // asked for.
  if (total <= limits.singlePage) return 0;
  size_t page = 0, onPage = 0;
  for (Group& g : groups) {
    // With perPage at 500, groups of 300, 250, 700 and 10 land on pages 0, 1, 2 and 3: 550 and 950
    // are too many, 700 stands alone uncut, and 710 is again too many. The test for onPage keeps
    // an oversized first group from leaving an empty page before it.
    if (onPage > 0 && onPage + g.changes.size() > limits.perPage) ++page, onPage = 0;
    g.page = page;
    onPage += g.changes.size();
  }
  return page + 1;
}

// Pages count from 0 inside and from 1 in the name: page 0 is diff-001.html.
std::string pageName(size_t page) {
  char name[32];
  std::snprintf(name, sizeof name, "diff-%03zu.html", page + 1);
  return name;
}

// alt is escaped here, but extra goes in as raw attributes: the caller escapes their values and
// starts with a space.
std::string image(const std::string& file, uint32_t width, uint32_t height, const std::string& alt,
                  const std::string& extra = "") {
  const GalleryShown shown = galleryShownSize(width, height);
  return "<img src=\"" + href(file) + "\" width=\"" + num(static_cast<uint64_t>(shown.width)) + "\" height=\"" +
         num(static_cast<uint64_t>(shown.height)) + "\"" + (shown.sharp ? " class=\"px\"" : "") + " alt=\"" +
         htmlEscape(alt) + "\"" + extra + ">";
}

// Both arguments are finished HTML and are not escaped; the flip view passes a button as its
// caption.
std::string figure(const std::string& img, const std::string& caption) {
  return "<figure>" + img + "<figcaption>" + caption + "</figcaption></figure>";
}

std::string frameViews(const Change& c) {
  const FrameImages& f = c.images;
  std::string html = "<div class=\"v\">";
  if (!f.oldImage.empty()) html += figure(image(f.oldImage, c.oldWidth, c.oldHeight, "old"), "old");
  if (!f.newImage.empty()) html += figure(image(f.newImage, c.newWidth, c.newHeight, "new"), "new");
  if (!f.difference.empty())
    html += figure(image(f.difference, c.newWidth, c.newHeight, "difference"), "difference: changed pixels marked");
  // The flip needs both pictures. It starts on the old one, and data-side must say so, since the
  // script reads it to choose between data-old and data-new at each click.
  if (!f.oldImage.empty() && !f.newImage.empty())
    html +=
        figure(image(f.oldImage, c.oldWidth, c.oldHeight, "flip",
                     " data-side=\"old\" data-old=\"" + href(f.oldImage) + "\" data-new=\"" + href(f.newImage) + "\""),
               "<button type=\"button\" class=\"flip\">old (click for new)</button>");
  return html + "</div>";
}

// Cells follow the entry numbers in rows of 16, so entry 37 is in the third row, sixth from the
// left. Marks go by entry, not by colour.
std::string swatch(const std::array<uint8_t, 768>& colours, const std::vector<uint8_t>& changed) {
  std::vector<bool> marked(256);
  for (uint8_t e : changed) marked[e] = true;
  std::string html = "<div class=\"sw\">";
  // The longest cell, a marked one with a three-digit title, takes 56 characters and the closing
  // null, so it fits; a longer format string needs a larger buffer or snprintf cuts the tag short.
  char cell[64];
  for (size_t i = 0; i < 256; ++i) {
    std::snprintf(cell, sizeof cell, "<i%s style=\"background:#%02x%02x%02x\" title=\"%zu\"></i>",
                  marked[i] ? " class=\"c\"" : "", colours[3 * i], colours[3 * i + 1], colours[3 * i + 2], i);
    html += cell;
  }
  return html + "</div>";
}

// Either palette missing gives no view at all. Both swatches mark the same entries, so an old
// colour and its successor can be found at the same place.
std::string paletteViews(const Change& c) {
  if (!c.oldPalette || !c.newPalette) return "";
  return "<div class=\"v\">" + figure(swatch(*c.oldPalette, c.entries), "old palette") +
         figure(swatch(*c.newPalette, c.entries), "new palette: changed entries marked") + "</div>";
}

// index is the position in the whole result, which keeps the ids distinct across pages. data-p
// carries the old path beside the new one, so a move can be found by either.
std::string section(const Change& c, size_t index) {
  const std::string line = changeLine(c);
  // Relies on changeLine starting with the class words and two more characters, which the heading
  // writes again in its own span. If that start changes, the cut falls in the wrong place, and a
  // line shorter than the cut makes substr throw.
  const std::string where = line.substr(std::string(classWords(c.kind)).size() + 2);
  std::string html = "<section class=\"s\" id=\"c" + num(index) + "\" data-p=\"" +
                     htmlEscape(c.path + " " + c.oldPath) + "\" data-f=\"\" data-c=\"" + className(c.kind) +
                     "\"><h3><span class=\"k\">" + classWords(c.kind) + ":</span> " + htmlEscape(where) + "</h3>";
  if (c.kind == ChangeClass::Moved)
    html += "<p class=\"mv\">from " + htmlEscape(c.oldPath) + "<br>to " + htmlEscape(c.path) + "</p>";
  html += paletteViews(c);
  if (!c.images.oldImage.empty() || !c.images.newImage.empty()) html += frameViews(c);
  return html + "</section>\n";
}

// Leaves the body element open; tail closes it, so each page has to start with this and end with
// that.
std::string head(const DiffResult& r) {
  return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
         "content=\"width=device-width,initial-scale=1\">\n<title>" +
         htmlEscape("changes: " + r.oldLabel + " to " + r.newLabel) + "</title>\n<style>" + kGalleryStyle + kDiffStyle +
         "</style></head><body>\n<h1>" + htmlEscape("Changes from " + r.oldLabel + " to " + r.newLabel) + "</h1>\n";
}

std::string summary(const DiffResult& r) {
  std::string html = "<p class=\"t\">" + num(r.counts.total()) + " changes";
  std::string classes;
  // Classes without a change are left out, and the order is that of kAllClasses, not of the
  // counts.
  for (ChangeClass k : kAllClasses)
    if (const uint64_t n = r.counts.byClass[static_cast<size_t>(k)])
      classes += (classes.empty() ? "" : ", ") + std::string(classWords(k)) + ": " + num(n);
  if (!classes.empty()) html += " (" + classes + ")";
  return html + " &middot; sources: " + num(r.counts.sourcesOld) + " old, " + num(r.counts.sourcesNew) + " new</p>\n";
}

// The index of a split report has no sections, so it gets the path filter alone, without the class
// boxes and the fold buttons.
std::string bar(const DiffResult& r, bool withSections) {
  std::string html =
      "<div class=\"bar\"><input type=\"search\" id=\"q\" placeholder=\"filter by path\" "
      "aria-label=\"filter by path\">";
  if (withSections) {
    html += "<fieldset><legend>class</legend>";
    for (ChangeClass k : kAllClasses)
      if (r.counts.byClass[static_cast<size_t>(k)])
        html += std::string("<label><input type=\"checkbox\" name=\"c\" value=\"") + className(k) + "\" checked> " +
                classWords(k) + "</label>";
    html +=
        "</fieldset><span id=\"shown\"></span><button type=\"button\" id=\"fold\">fold all</button>"
        "<button type=\"button\" id=\"unfold\">unfold all</button>";
  }
  return html + "</div>\n";
}

std::string groupTitle(const Group& g) { return g.name.empty() ? "(top)" : g.name; }

// The anchor number is the group's position in the full list, the same that groupsOn writes as its
// id, so the list must not be reordered between the two. Group 7 on page 1 is linked as
// diff-002.html#g7 in a split report and as #g7 otherwise.
std::string contents(const std::vector<Group>& groups, bool split) {
  std::string html = "<nav class=\"toc\"><ul>";
  for (size_t i = 0; i < groups.size(); ++i) {
    const Group& g = groups[i];
    html += "<li data-g=\"g" + num(i) + "\" data-p=\"" + htmlEscape(groupTitle(g)) + "\"><a href=\"" +
            (split ? pageName(g.page) : "") + "#g" + num(i) + "\">" + htmlEscape(groupTitle(g)) +
            "</a> <span class=\"n\">" + num(g.changes.size()) + "</span></li>";
  }
  return html + "</ul></nav>\n";
}

std::string pageLinks(size_t pages) {
  std::string html = "<nav class=\"pages\">pages: <a href=\"index.html\">contents</a>";
  for (size_t p = 0; p < pages; ++p) html += " <a href=\"" + pageName(p) + "\">" + num(p + 1) + "</a>";
  return html + "</nav>\n";
}

std::string groupsOn(const DiffResult& r, const std::vector<Group>& groups, size_t page) {
  std::string html;
  for (size_t i = 0; i < groups.size(); ++i) {
    const Group& g = groups[i];
    // Groups of other pages are skipped rather than cut from the list, so that i stays the number
    // the contents link to.
    if (g.page != page) continue;
    html += "<details class=\"g\" open id=\"g" + num(i) + "\"><summary><h2>" + htmlEscape(groupTitle(g)) +
            "</h2> <span class=\"n\">" + num(g.changes.size()) + "</span></summary>\n";
    for (size_t c : g.changes) html += section(r.changes[c], c);
    html += "</details>\n";
  }
  return html;
}

// The scripts stand after the sections because the flip script looks up its buttons as soon as it
// runs; placed earlier it would find none.
std::string tail() {
  return std::string("<script>") + kGalleryScript + "</script><script>" + kFlipScript + "</script></body></html>\n";
}

}  // namespace

// placeGroups has to run before any page is written, as the contents and the sections both read
// the page it stores in each group.
std::vector<GalleryFile> reportPages(const DiffResult& r, const ReportLimits& limits) {
  std::vector<Group> groups = groupChanges(r.changes);
  const size_t pages = placeGroups(groups, r.changes.size(), limits);
  std::vector<GalleryFile> files;
  if (pages == 0) {
    std::string html = head(r) + summary(r);
    if (r.changes.empty())
      html += "<p>No differences.</p>\n";
    else
      html += bar(r, true) + contents(groups, false) + groupsOn(r, groups, 0);
    files.push_back({"index.html", html + tail()});
    return files;
  }
  files.push_back(
      {"index.html", head(r) + summary(r) + pageLinks(pages) + bar(r, false) + contents(groups, true) + tail()});
  // Each further page repeats the summary and the full contents, so a reader can get to any group
  // from any page.
  for (size_t p = 0; p < pages; ++p)
    files.push_back({pageName(p), head(r) + summary(r) + pageLinks(pages) + bar(r, true) + contents(groups, true) +
                                      groupsOn(r, groups, p) + tail()});
  return files;
}

}  // namespace plughost::versions
