/*
 * Turns a gallery model into the HTML text of its pages, handed back as pairs of file name and
 * content. Free functions render one source: image tags, figures, the palette, the section around
 * them. The Pages class takes a plan of groups and page slices from planGallery and sets those
 * sections between heads, navigation, contents and failure tables. An unsplit gallery stands whole
 * on index.html; a split one keeps the contents and the search data there and the sources on pages
 * of their own.
 */
#include "gallery.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "gallery_assets.h"
#include "gallery_layout.h"
#include "json_text.h"
#include "text_util.h"
#include "thumbnail.h"

namespace plughost {

namespace {

std::string num(uint64_t n) { return std::to_string(n); }

// Only 1 takes the singular, so zero reads "0 failures".
std::string plural(uint64_t n, const char* one, const char* many) { return num(n) + " " + (n == 1 ? one : many); }

// The order matters: urlPath makes the name fit a URL, then htmlEscape makes that URL fit the
// attribute it stands in.
std::string href(const std::string& file) { return htmlEscape(urlPath(file)); }

using Shown = GalleryShown;
constexpr auto shownSize = galleryShownSize;

// Points at the thumbnail when there is one, else at the picture. A thumbnail with a zero width or
// height still gives the file, but the size is then worked out from the picture's. The class px
// marks a picture shown enlarged: a thumbnail 64 wide of a picture 16 wide gets it, one 64 wide of
// a picture 640 wide does not.
std::string imgTag(const GalleryImage& picture, const std::optional<GalleryImage>& thumbnail, const std::string& alt) {
  const GalleryImage& shownFile = thumbnail ? *thumbnail : picture;
  Shown shown;
  if (thumbnail && thumbnail->width > 0 && thumbnail->height > 0)
    shown = {thumbnail->width, thumbnail->height, thumbnail->width > picture.width};
  else
    shown = shownSize(picture.width, picture.height);
  return "<img src=\"" + href(shownFile.file) + "\" width=\"" + num(shown.width) + "\" height=\"" + num(shown.height) +
         "\" loading=\"lazy\"" + (shown.sharp ? " class=\"px\"" : "") + " alt=\"" + htmlEscape(alt) + "\">";
}

// A frame with its PNG file's name first in the caption: the file a modder
// opens to edit (its folder is the gallery's path of the source).
std::string figure(const GallerySource& source, const GalleryPicture& p) {
  // Finished markup, with the colour type escaped here, so the lines below must not escape it
  // again.
  const std::string caption = "frame " + num(p.frame) + " of " + num(source.frameCount) + " &middot; " +
                              num(p.image.width) + " &times; " + num(p.image.height) + " &middot; " +
                              htmlEscape(source.colourType);
  // An empty file name stands for a frame without a picture: it keeps its caption, so the frame is
  // still accounted for, but has no link or image.
  if (p.image.file.empty())
    return "<figure class=\"e\"><figcaption>" + caption + " (nothing to show)</figcaption></figure>";
  return "<figure><a href=\"" + href(p.image.file) + "\">" +
         imgTag(p.image, p.thumbnail, source.path + " frame " + num(p.frame)) +
         "</a><figcaption><span class=\"fn\" title=\"" + htmlEscape(p.image.file) + "\">" +
         htmlEscape(lastPart(p.image.file)) + "</span>" + caption + "</figcaption></figure>";
}

// An indexed source's palette, folded away: the swatch enlarged to a readable
// size (a colour a 12-pixel square) and a link to the palette file.
std::string paletteView(const GallerySource& source) {
  // 16 squares of 12 pixels to a side, 192 in all.
  constexpr int64_t kSide = 16 * 12;
  std::string html = "<details class=\"pl\"><summary>palette</summary><img src=\"" + href(source.palette) +
                     "\" width=\"" + num(kSide) + "\" height=\"" + num(kSide) +
                     "\" loading=\"lazy\" class=\"px\" alt=\"" + htmlEscape("palette of " + source.path) + "\">";
  if (!source.paletteFile.empty())
    html += "<a href=\"" + href(source.paletteFile) + "\">" + htmlEscape(lastPart(source.paletteFile)) + "</a>";
  return html + "</details>\n";
}

// The name a source goes by inside its group.
std::string titleOf(const GallerySource& source) {
  // Relies on the group being the leading part of the path with one separator after it, which the
  // + 1 skips: "ui/a.bin" in group "ui" gives "a.bin". Without a group the whole path is the
  // title.
  const std::string_view group = galleryGroupName(source.path);
  return group.empty() ? source.path : source.path.substr(group.size() + 1);
}

std::string groupLabel(const std::string& name) { return name.empty() ? "<i>files at the top</i>" : htmlEscape(name); }

// Appends the section for the part of a source that the slice covers. The number in its id is the
// source's index in the model, the same one finder() writes into the search data, and data-f and
// data-c hold the values that the toolbar's checkboxes have. Each way out of the function has to
// close the section itself.
void appendSource(std::string& html, const GallerySource& source, size_t index, const GallerySlice& slice) {
  html += "<section class=\"s\" id=\"s" + num(index) + "\" data-p=\"" + htmlEscape(source.path) + "\" data-f=\"" +
          htmlEscape(source.format) + "\" data-c=\"" + htmlEscape(source.colourType) + "\">\n<h3>" +
          htmlEscape(titleOf(source)) + "</h3>\n<p class=\"m\">";
  std::string meta = source.format.empty() ? "" : htmlEscape(source.format);
  // Puts the dot only between parts, so a source without a format does not start with one.
  auto add = [&](const std::string& part) { meta += (meta.empty() ? "" : " &middot; ") + part; };
  add(htmlEscape(source.colourType));
  add(plural(source.frameCount, "frame", "frames"));
  if (!source.plugin.empty()) add(htmlEscape(source.plugin));
  if (!source.sheet.empty()) add("<a href=\"" + href(source.sheet) + "\">sheet</a>");
  if (!source.atlas.empty()) add("<a href=\"" + href(source.atlas) + "\">atlas</a>");
  // Positions among the source's pictures, counted from 0, and endPicture is one past the last: a
  // slice from 200 to 400 reads "frames 200 to 399 here".
  if (!slice.whole) add("frames " + num(slice.firstPicture) + " to " + num(slice.endPicture - 1) + " here");
  html += meta + "</p>\n";
  if (!source.palette.empty()) html += paletteView(source);

  // The slice's bounds are used unchecked, so the plan must keep them within source.pictures.
  const auto first = source.pictures.begin() + static_cast<std::ptrdiff_t>(slice.firstPicture);
  const auto end = source.pictures.begin() + static_cast<std::ptrdiff_t>(slice.endPicture);
  if (source.pictures.empty()) {
    html += "<p class=\"m\">no pictures</p>\n</section>\n";
    return;
  }
  // A lone picture needs neither a fold nor a second copy in front.
  if (source.pictures.size() == 1 && slice.whole) {
    html += figure(source, source.pictures.front()) + "\n</section>\n";
    return;
  }
  // Several frames: one picture in front (the animation, else the first frame
  // there is), every frame a click away.
  if (slice.firstPicture == 0) {
    // Only the slice that starts the source gets the picture in front; a later slice goes straight
    // to its frames.
    if (source.animation) {
      const GalleryAnimation& a = *source.animation;
      html += "<figure class=\"a\"><a href=\"" + href(a.image.file) + "\">" +
              imgTag(a.image, a.thumbnail, source.path + " animated") + "</a><figcaption>" +
              plural(source.frameCount, "frame", "frames") + ", animated</figcaption></figure>\n";
    } else {
      // Frames without a picture are passed over. When the slice has none with one, no front
      // figure is written and the frames below still list them all.
      const auto shown = std::find_if(first, end, [](const GalleryPicture& p) { return !p.image.file.empty(); });
      if (shown != end) html += figure(source, *shown) + "\n";
    }
  }
  // A slice of a cut source starts unfolded: a later slice has no picture in front and would
  // otherwise show only its summary line.
  html += std::string("<details class=\"fr\"") + (slice.whole ? "" : " open") + "><summary>" +
          plural(static_cast<uint64_t>(end - first), "frame", "frames") + "</summary>\n";
  for (auto p = first; p != end; ++p) html += figure(source, *p) + "\n";
  html += "</details>\n</section>\n";
}

// A JSON string that can stand inside a script element: '<' is escaped too, so
// that no name can close the element.
std::string jsonString(std::string_view text) {
  static constexpr text::JsonStringForm kForm{"", U"<", false};
  return text::jsonString(text, kForm);
}

// Empty frames and filtered files are mentioned only when there are some, and the time only when
// it is above zero.
std::string totalsLine(const GalleryModel& model) {
  const GalleryTotals& t = model.totals;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f", model.seconds);
  std::string line = num(t.pictures) + " pictures from " + num(t.files) + " files (" + num(t.archives) + " archives, " +
                     num(t.members) + " members), " + num(t.notImages) + " not images";
  if (t.emptyFrames) line += ", " + num(t.emptyFrames) + " empty frames";
  if (t.filtered) line += ", " + num(t.filtered) + " left out by --match";
  line += "; " + plural(model.failures.size(), "failure", "failures");
  return model.seconds > 0 ? line + "; " + seconds + " s" : line;
}

// Renders every page from one plan, made once in the constructor, so that links, page numbers and
// group anchors agree between pages.
class Pages {
 public:
  Pages(const GalleryModel& model, const GalleryLimits& limits, const std::map<std::string, std::string>& renamed)
      : model_(model), limits_(limits), renamed_(renamed), plan_(planGallery(model, limits)) {
    // Zero pages means the failures stand in a table on index.html, which failuresLink() and
    // index() go by. Otherwise the division rounds up: 250 failures at 100 a page give (250 + 99)
    // / 100 = 3. failuresPerPage must not be 0 here.
    failurePages_ = model.failures.size() <= limits.inlineFailures
                        ? 0
                        : (model.failures.size() + limits.failuresPerPage - 1) / limits.failuresPerPage;
  }

  // Files are returned under their own names; the renamed map changes only the links inside them.
  // Failure pages depend on the number of failures alone, so an unsplit gallery can have them too.
  std::vector<GalleryFile> build() {
    std::vector<GalleryFile> files;
    files.push_back({"index.html", index()});
    if (plan_.split)
      for (size_t p = 0; p < plan_.pages.size(); ++p) files.push_back({galleryPageName(p), page(p)});
    for (size_t p = 0; p < failurePages_; ++p) files.push_back({failurePageName(p), failurePage(p)});
    return files;
  }

 private:
  // Pages count from 0 inside and from 1 in names: page 0 is failures.html, page 1 is
  // failures-2.html.
  static std::string failurePageName(size_t page) {
    return page == 0 ? "failures.html" : "failures-" + num(page + 1) + ".html";
  }

  // A link to a page by its own name: the name it has on disk when that one was taken.
  std::string to(const std::string& name) const {
    const auto found = renamed_.find(name);
    return href(found == renamed_.end() ? name : found->second);
  }

  // Without failure pages the target is the section with the id "failures" that index() writes.
  std::string failuresLink() const { return failurePages_ ? to(failurePageName(0)) : to("index.html") + "#failures"; }

  // The title goes in as it is, so a caller with text from the model has to escape it first.
  static std::string head(const std::string& title) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" "
           "content=\"width=device-width,initial-scale=1\">\n<title>" +
           title + "</title>\n<style>" + kGalleryStyle + "</style>\n</head>\n<body>\n";
  }

  // The script comes last in the body, so the elements above it are already parsed when it runs.
  static std::string tail() { return std::string("<script>") + kGalleryScript + "</script>\n</body>\n</html>\n"; }

  std::string header(const std::string& heading) const {
    std::string html = "<header>\n<h1>" + heading + "</h1>\n<p class=\"t\">" + totalsLine(model_) + "</p>\n";
    if (!model_.failures.empty()) {
      // The map orders the codes by name, whatever order the failures came in.
      std::map<std::string, size_t> byCode;
      for (const FailureRecord& f : model_.failures) ++byCode[failureCodeName(f.code)];
      html += "<p class=\"fs\"><a href=\"" + failuresLink() + "\" id=\"failures-link\">" +
              plural(model_.failures.size(), "failure", "failures") + "</a>:";
      bool firstCode = true;
      for (const auto& [code, n] : byCode) {
        html += (firstCode ? " " : ", ") + htmlEscape(code) + " " + num(n);
        firstCode = false;
      }
      html += "</p>\n";
    }
    return html + "</header>\n";
  }

  // The filter box, with toggles for the formats and colour types of the page's sources.
  std::string toolbar(const std::vector<GallerySlice>& slices, const char* placeholder) const {
    // Counted by slice, so a source with 300 frames on the page adds one to its format and one to
    // its colour type, not 300.
    std::map<std::string, size_t> formats, colours;
    for (const GallerySlice& slice : slices) {
      ++formats[model_.sources[slice.source].format];
      ++colours[model_.sources[slice.source].colourType];
    }
    std::string html = "<div class=\"bar\">\n<input type=\"search\" id=\"q\" placeholder=\"" +
                       std::string(placeholder) +
                       "\" aria-label=\"filter\" autocomplete=\"off\"><span id=\"shown\"></span>\n";
    auto toggles = [&](const char* legend, const char* key, const std::map<std::string, size_t>& values) {
      // A single value leaves nothing to choose between, so it gets no toggles. With no slices, as
      // on the index of a split gallery, both sets are left out and so are the fold buttons.
      if (values.size() < 2) return;
      html += std::string("<fieldset><legend hidden>") + legend + "</legend>";
      for (const auto& [value, n] : values)
        html += std::string("<label><input type=\"checkbox\" name=\"") + key + "\" value=\"" + htmlEscape(value) +
                "\" checked> " + (value.empty() ? "<i>none</i>" : htmlEscape(value)) + " (" + num(n) + ")</label>";
      html += "</fieldset>\n";
    };
    toggles("formats", "f", formats);
    toggles("colour types", "c", colours);
    if (!slices.empty())
      html +=
          "<button type=\"button\" id=\"fold\">fold all</button><button type=\"button\" id=\"unfold\">unfold "
          "all</button>\n";
    return html + "</div>\n";
  }

  // A bare anchor works only where the group is on the same page, which is the index of an unsplit
  // gallery. Otherwise the link names the first page of the group.
  std::string groupLink(size_t g, bool onIndex) const {
    const std::string anchor = "#g" + num(g);
    if (onIndex && !plan_.split) return anchor;
    return to(galleryPageName(plan_.groups[g].firstPage)) + anchor;
  }

  std::string contents(bool onIndex) const {
    std::string html = "<nav class=\"toc\">\n<details open><summary>Contents: " +
                       plural(plan_.groups.size(), "folder or archive", "folders and archives") +
                       (plan_.split ? " on " + plural(plan_.pages.size(), "page", "pages") : "") + "</summary>\n<ul>\n";
    for (size_t g = 0; g < plan_.groups.size(); ++g) {
      const GalleryGroup& group = plan_.groups[g];
      html += "<li data-g=\"g" + num(g) + "\" data-p=\"" + htmlEscape(group.name) + "\"><a href=\"" +
              groupLink(g, onIndex) + "\">" + groupLabel(group.name) + "</a> <span class=\"n\">" +
              plural(group.sources.size(), "source", "sources") + ", " + plural(group.pictures, "picture", "pictures");
      // Every page of a group is linked, so that each is one click from here.
      if (plan_.split && group.lastPage > group.firstPage) {
        html += ", pages";
        // lastPage is included, and the text of a link counts from 1: firstPage 2 and lastPage 4
        // give the links 3, 4 and 5.
        for (size_t p = group.firstPage; p <= group.lastPage; ++p)
          html += " <a href=\"" + to(galleryPageName(p)) + "#g" + num(g) + "\">" + num(p + 1) + "</a>";
      } else if (plan_.split) {
        html += ", page " + num(group.firstPage + 1);
      }
      html += "</span></li>\n";
    }
    return html + "</ul>\n</details>\n</nav>\n";
  }

  // The first page has no previous link, which also keeps page - 1 from wrapping around, and the
  // last has no next: of 3 pages, page 2 is the last.
  std::string pageLinks(size_t page) const {
    std::string html = "<nav class=\"pages\"><a href=\"" + to("index.html") + "\">contents</a>";
    if (page > 0) html += " &middot; <a href=\"" + to(galleryPageName(page - 1)) + "\" rel=\"prev\">previous</a>";
    html += " &middot; page " + num(page + 1) + " of " + num(plan_.pages.size());
    if (page + 1 < plan_.pages.size())
      html += " &middot; <a href=\"" + to(galleryPageName(page + 1)) + "\" rel=\"next\">next</a>";
    return html + "</nav>\n";
  }

  // Starts a new group element whenever the group changes, so the slices of a group must lie next
  // to each other; a group that came back later would repeat its id. The counts in a heading are
  // those of the whole group, also where the page holds only part of it.
  std::string groups(const std::vector<GallerySlice>& slices) const {
    std::string html;
    // SIZE_MAX stands for no group open yet, so that nothing is closed before the first one.
    size_t open = SIZE_MAX;
    for (const GallerySlice& slice : slices) {
      if (slice.group != open) {
        if (open != SIZE_MAX) html += "</details>\n";
        const GalleryGroup& group = plan_.groups[slice.group];
        open = slice.group;
        html += "<details class=\"g\" id=\"g" + num(slice.group) + "\" open><summary><h2>" + groupLabel(group.name) +
                "</h2> <span class=\"n\">" + plural(group.sources.size(), "source", "sources") + ", " +
                plural(group.pictures, "picture", "pictures") + "</span></summary>\n";
      }
      appendSource(html, model_.sources[slice.source], slice.source, slice);
    }
    if (open != SIZE_MAX) html += "</details>\n";
    return html;
  }

  // Rows for the failures from first up to, but not including, end; the caller keeps both within
  // the list. A negative frame leaves its cell empty.
  std::string failureTable(size_t first, size_t end) const {
    std::string html =
        "<table>\n<tr><th>file</th><th>member</th><th>plugin</th><th>code</th><th>call</th><th>frame</th>"
        "<th>reason</th></tr>\n";
    for (size_t i = first; i < end; ++i) {
      const FailureRecord& f = model_.failures[i];
      html += "<tr><td>" + htmlEscape(printable(f.display)) + "</td><td>" +
              htmlEscape(memberLabel(f.memberIndex, f.member)) + "</td><td>" + htmlEscape(f.plugin) + "</td><td>" +
              failureCodeName(f.code) + "</td><td>" + htmlEscape(f.call) + "</td><td>" +
              (f.frame >= 0 ? num(static_cast<uint64_t>(f.frame)) : "") + "</td><td>" + htmlEscape(f.reason) +
              "</td></tr>\n";
    }
    return html + "</table>\n";
  }

  // The pages and the path of every source on them, for the filter on
  // index.html to find sources on every page; left out when it would make
  // index.html heavy (the filter then goes by folder and archive names).
  std::string finder() const {
    // The sources are triples of page, source index and path, the page being a position in the
    // pages list: source 5 on the first page reads [0,5,"ui/a.bin"].
    std::string json = "{\"pages\":[";
    for (size_t p = 0; p < plan_.pages.size(); ++p) {
      // Renamed pages are looked up as in to(), but the name is not HTML-escaped: a script
      // element's text is not decoded for entities, so they would end up in the link.
      const auto found = renamed_.find(galleryPageName(p));
      json += (p ? "," : "") + jsonString(urlPath(found == renamed_.end() ? galleryPageName(p) : found->second));
    }
    json += "],\"sources\":[";
    bool first = true;
    for (size_t p = 0; p < plan_.pages.size(); ++p)
      for (const GallerySlice& slice : plan_.pages[p]) {
        if (slice.firstPicture != 0) continue;  // a source cut over pages is found on its first
        json += (first ? "[" : ",[") + num(p) + "," + num(slice.source) + "," +
                jsonString(model_.sources[slice.source].path) + "]";
        first = false;
        // Checked after each entry, so the text passes the limit by one entry at most before it is
        // dropped. The empty result also tells index() to word the filter box differently.
        if (json.size() > limits_.finderBytes) return "";
      }
    return "<script type=\"application/json\" id=\"find\">" + json +
           "]}</script>\n<div id=\"results\" hidden><p id=\"found-n\"></p><ol id=\"found\"></ol></div>\n";
  }

  // In a split gallery the toolbar gets no slices, as the sources are on other pages. In an
  // unsplit one everything comes from the plan's first page, so the plan must have one even for a
  // model without sources.
  std::string index() const {
    std::string html = head("plughost gallery") + header("plughost gallery");
    if (plan_.split) {
      const std::string find = finder();
      html += toolbar({}, find.empty() ? "filter the contents by name" : "find by path or name (press /)") + find +
              contents(true);
    } else {
      html += toolbar(plan_.pages.front(), "filter by path or name (press /)") + contents(true) +
              groups(plan_.pages.front());
    }
    // Written only when no failure pages exist, so the failures are listed in one place.
    if (!model_.failures.empty() && failurePages_ == 0)
      html +=
          "<section id=\"failures\">\n<h2>Failures</h2>\n" + failureTable(0, model_.failures.size()) + "</section>\n";
    return html + tail();
  }

  std::string page(size_t p) const {
    const std::string title = "plughost gallery, page " + num(p + 1) + " of " + num(plan_.pages.size());
    return head(title) + header(title) + pageLinks(p) + toolbar(plan_.pages[p], "filter this page by path or name") +
           groups(plan_.pages[p]) + pageLinks(p) + tail();
  }

  // With 250 failures at 100 a page, page 2 starts at 200 and its end is cut from 300 to 250, so
  // the heading reads "201 to 250 of 250". These pages go without the script that tail() adds.
  std::string failurePage(size_t p) const {
    const size_t first = p * limits_.failuresPerPage;
    const size_t end = std::min(model_.failures.size(), first + limits_.failuresPerPage);
    std::string html = head("plughost failures") + "<h1 id=\"failures\">Failures " + num(first + 1) + " to " +
                       num(end) + " of " + num(model_.failures.size()) + "</h1>\n<nav class=\"pages\"><a href=\"" +
                       to("index.html") + "\">contents</a>";
    if (p > 0) html += " &middot; <a href=\"" + to(failurePageName(p - 1)) + "\" rel=\"prev\">previous</a>";
    if (p + 1 < failurePages_) html += " &middot; <a href=\"" + to(failurePageName(p + 1)) + "\" rel=\"next\">next</a>";
    return html + "</nav>\n" + failureTable(first, end) + "</body>\n</html>\n";
  }

  // References, not copies: the model, the limits and the names must outlive this object.
  // galleryPages() uses it within a single expression.
  const GalleryModel& model_;
  const GalleryLimits& limits_;
  const std::map<std::string, std::string>& renamed_;
  GalleryPlan plan_;
  size_t failurePages_ = 0;
};

}  // namespace

// renamed maps a page's own name to the one it has on disk. Links to that page stand on other
// pages too, so after a change of name all of them have to be rendered again.
std::vector<GalleryFile> galleryPages(const GalleryModel& model, const GalleryLimits& limits,
                                      const std::map<std::string, std::string>& renamed) {
  return Pages(model, limits, renamed).build();
}

}  // namespace plughost
