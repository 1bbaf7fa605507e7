/*
 * Turns the flat list of pictures from a run into the gallery's model, then into its pages.
 * Neighbouring pictures with the same source and member become one entry holding all their frames,
 * so the input order decides the grouping. Failures, totals and the run time are copied from the
 * report.
 */
#include "gallery_adapter.h"

#include <algorithm>

#include "gallery.h"
#include "plugin_set.h"
#include "text_util.h"

namespace plughost {

namespace {

// The folder every source lies in, up to its last '/': sources are shown
// relative to it, so that their first folder is their group.
size_t commonFolderLength(const std::vector<Picture>& pictures) {
  if (pictures.empty()) return 0;
  std::string_view common = pictures.front().source;
  common = common.substr(0, common.rfind('/') + 1);  // npos + 1 == 0
  // Cutting back to a '/' keeps half a folder name from counting as common: "game/a/x" and
  // "game/ab/y" share "game/a", which is cut to "game/", length 5.
  for (const Picture& p : pictures) {
    const std::string_view s = p.source;
    size_t n = 0;
    while (n < common.size() && n < s.size() && common[n] == s[n]) ++n;
    common = common.substr(0, n);
    common = common.substr(0, common.rfind('/') + 1);
  }
  return common.size();
}

std::string suffixOf(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  // A dot before the last separator belongs to a folder: "v1.2/data" has no suffix, while
  // "v1.2/A.BMP" gives "bmp".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return asciiLower(name.substr(dot + 1));
}

}  // namespace

GalleryModel galleryModelOf(const std::vector<Picture>& pictures, const ConvertReport& report) {
  GalleryModel model;
  const size_t common = commonFolderLength(pictures);
  const Picture* previous = nullptr;
  for (const Picture& p : pictures) {
    // The null check makes the first picture always start an entry, so back() below is never
    // called on an empty list.
    if (!previous || p.key.source != previous->key.source || p.key.member != previous->key.member) {
      GallerySource s;
      // An archive reads like a folder here: with "game/" in common, member "1.bmp" of
      // "game/a.arc" becomes "a.arc/1.bmp".
      s.path = p.source.substr(common) + (p.member.empty() ? "" : "/" + p.member);
      s.file = p.source;
      s.member = p.member;
      s.format = suffixOf(p.member.empty() ? p.source : p.member);
      // Colour type and frame count are taken from the entry's first picture and stand for the
      // whole entry.
      s.colourType = colourTypeName(p.colourType);
      s.frameCount = p.frameCount;
      model.sources.push_back(std::move(s));
    }
    previous = &p;
    model.sources.back().pictures.push_back({p.key.frame, {p.file, p.width, p.height}, std::nullopt});
  }
  for (const Failure& f : report.failures)
    model.failures.push_back({f.source, f.member, f.key.frame, f.plugin, "", f.code, f.detail});
  const ConvertCounts& c = report.counts;
  // Filled by position, so the order must follow the fields of the totals.
  model.totals = {c.files, c.archives, c.members, c.images, c.emptyFrames, c.skipped, c.filtered};
  model.seconds = report.seconds;
  return model;
}

std::vector<GalleryFile> galleryFilesOf(const std::vector<Picture>& pictures, const ConvertReport& report) {
  return galleryPages(galleryModelOf(pictures, report));
}

}  // namespace plughost
