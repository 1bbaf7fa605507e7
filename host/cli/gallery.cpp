/*
 * Builds the whole gallery page as one string and returns it, leaving the writing to the caller.
 * The pictures are walked once, and a section or member heading is opened whenever the key differs
 * from the one before. This works only if pictures of one source, and of one member within it,
 * stand next to each other. Failures follow in a table of their own.
 */
#include "gallery.h"

#include <algorithm>

#include "plugin_set.h"
#include "text_util.h"

namespace plughost {

namespace {

// The style is embedded in the page, so index.html needs no other file for its looks. The conic
// gradient draws a checkerboard behind each picture, which shows through where the picture is
// transparent.
const char* kStyle =
    "body{font-family:sans-serif;margin:1.5em;background:#f4f4f4;color:#222}"
    "section{background:#fff;border:1px solid #ddd;border-radius:6px;padding:.5em 1em;margin:1em 0}"
    "h2{font-size:1.1em;word-break:break-all}h3{font-size:.95em;color:#555;word-break:break-all}"
    "figure{display:inline-block;margin:.4em;padding:.4em;vertical-align:top;text-align:center;"
    "background:repeating-conic-gradient(#ddd 0 25%,#fff 0 50%) 0 0/16px 16px;border:1px solid #ccc}"
    "img{image-rendering:pixelated;display:block;margin:auto}"
    "figcaption{font-size:.8em;background:#fff;margin-top:.3em;padding:.1em .3em}"
    "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:.2em .5em;text-align:left}"
    ".empty{color:#888;font-style:italic}";

// Small pictures are shown larger, by a whole factor, so their pixels stay sharp.
int displayScale(int32_t width, int32_t height) {
  const int32_t longest = std::max(width, height);
  // Keeps the division below from dividing by zero.
  if (longest <= 0) return 1;
  // Whole-number division, then limits: a longest side of 32 gives 3, 10 gives 9 and is held to 8,
  // and 200 gives 0 and is raised to 1.
  return std::clamp(96 / longest, 1, 8);
}

}  // namespace

std::string galleryHtml(const std::vector<Picture>& pictures, const ConvertReport& report) {
  std::string html;
  html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  html += "<title>plughost gallery</title>\n<style>";
  html += kStyle;
  html += "</style>\n</head>\n<body>\n<h1>plughost gallery</h1>\n";
  const ConvertCounts& c = report.counts;
  html += "<p>" + std::to_string(c.images) + " pictures from " + std::to_string(c.files) + " files (" +
          std::to_string(c.archives) + " archives, " + std::to_string(c.members) + " members); " +
          std::to_string(report.failures.size()) + " failures.</p>\n";

  uint32_t openSource = 0;
  int64_t openMember = -1;
  // Needed because 0 is a possible source number: without the flag, a first picture of source 0
  // would get no section.
  bool inSection = false;
  for (const Picture& p : pictures) {
    if (!inSection || p.key.source != openSource) {
      if (inSection) html += "</section>\n";
      html += "<section>\n<h2>" + htmlEscape(p.source) + "</h2>\n";
      inSection = true;
      openSource = p.key.source;
      // Member numbers are per source. Without this reset, an archive starting with the member
      // number that ended the previous one would lose its heading.
      openMember = -1;
    }
    if (p.key.member >= 0 && p.key.member != openMember) {
      html += "<h3>" + htmlEscape(p.member) + "</h3>\n";
      openMember = p.key.member;
    }
    // Already HTML, with entities in it, so it is inserted below without escaping.
    const std::string caption = "frame " + std::to_string(p.key.frame) + " of " + std::to_string(p.frameCount) +
                                " &middot; " + std::to_string(p.width) + " &times; " + std::to_string(p.height) +
                                " &middot; " + colourTypeName(p.colourType);
    if (p.file.empty()) {
      html += "<figure><figcaption class=\"empty\">" + caption + " (nothing to show)</figcaption></figure>\n";
      continue;
    }
    // Encoded as a URL first and then escaped for the attribute it stands in.
    const std::string url = htmlEscape(urlPath(p.file));
    const int scale = displayScale(p.width, p.height);
    // The factor exceeds 1 only up to a longest side of 48, so large dimensions are multiplied by
    // 1 and cannot overflow here.
    html += "<figure><a href=\"" + url + "\"><img src=\"" + url + "\" width=\"" + std::to_string(p.width * scale) +
            "\" height=\"" + std::to_string(p.height * scale) + "\" loading=\"lazy\" alt=\"" +
            htmlEscape(p.member.empty() ? p.source : p.member) + " frame " + std::to_string(p.key.frame) +
            "\"></a><figcaption>" + caption + "</figcaption></figure>\n";
  }
  if (inSection) html += "</section>\n";

  if (!report.failures.empty()) {
    html +=
        "<section>\n<h2>Failures</h2>\n<table>\n<tr><th>file</th><th>member</th><th>plugin</th><th>code</th>"
        "<th>detail</th></tr>\n";
    for (const Failure& f : report.failures) {
      // The frame number is added only when the failure has one; a negative frame leaves it out.
      html += "<tr><td>" + htmlEscape(f.source) + "</td><td>" + htmlEscape(f.member) + "</td><td>" +
              htmlEscape(f.plugin) + "</td><td>" + htmlEscape(f.code) + "</td><td>" + htmlEscape(f.detail) +
              (f.key.frame >= 0 ? " (frame " + std::to_string(f.key.frame) + ")" : "") + "</td></tr>\n";
    }
    html += "</table>\n</section>\n";
  }
  html += "</body>\n</html>\n";
  return html;
}

}  // namespace plughost
