#include "gallery_records.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "natural_order.h"
#include "paths.h"
#include "plugin_set.h"
#include "text_util.h"

namespace plughost {

namespace {

// A dot in a folder name does not count: "a.b/c" has no suffix, while "a/X.SPR" gives "spr". Both
// slashes are looked for, as member names may use either.
std::string suffixOf(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return asciiLower(name.substr(dot + 1));
}

GalleryImage imageOf(const OutputRecord& o) { return {o.path, o.width, o.height}; }

// A source's (or member's) facts, from its first frame.
GallerySource describedBy(const OutputRecord& first, const Source& source, const SourceRecord& record) {
  GallerySource s;
  std::string member = first.member;
  std::replace(member.begin(), member.end(), '\\', '/');
  s.path = source.relative + (first.memberIndex < 0 ? "" : "/" + memberLabel(first.memberIndex, member));
  s.file = printable(source.display);
  s.member = memberLabel(first.memberIndex, first.member);
  s.plugin = first.plugin.empty() ? record.plugin : first.plugin;
  s.format = suffixOf(first.memberIndex < 0 ? pathText(source.path.filename()) : first.member);
  s.colourType = colourTypeName(first.colourType);
  s.frameCount = first.frameCount;
  return s;
}

// The files written beside the frames, gathered before they are matched up.
struct DerivedFiles {
  std::map<int32_t, GalleryImage> thumbnails;  // by frame
  std::optional<GalleryImage> animation, animationThumbnail;
};

// The run's palette files of one palette.
struct PaletteFiles {
  std::string swatch;  // the swatch picture
  std::string file;    // the .gpl
};
using PalettesByKey = std::map<std::string, PaletteFiles>;

// Each output in its place: frames (with the palette's files), thumbnails, animations, sheet, atlas.
void sortOut(GallerySource& s, DerivedFiles& derived, const std::vector<const OutputRecord*>& outputs,
             const PalettesByKey& palettes) {
  for (const OutputRecord* o : outputs) {
    switch (o->role) {
      case OutputRole::Frame:
        s.pictures.push_back({o->frame, imageOf(*o), std::nullopt});
        if (s.palette.empty() && !o->palette.empty()) {
          const auto files = palettes.find(o->palette);
          if (files != palettes.end() && !files->second.swatch.empty()) {
            s.palette = files->second.swatch;
            s.paletteFile = files->second.file;
          }
        }
        break;
      case OutputRole::Thumbnail: derived.thumbnails[o->frame] = imageOf(*o); break;
      case OutputRole::Animation: derived.animation = imageOf(*o); break;
      case OutputRole::AnimationThumbnail: derived.animationThumbnail = imageOf(*o); break;
      case OutputRole::Sheet: s.sheet = o->path; break;
      case OutputRole::Atlas: s.atlas = o->path; break;
      default: break;  // the run's own files are not a source's
    }
  }
}

// The pictures in frame order, each with its thumbnail; the animation when
// there is one, else its thumbnail stands for it. A thumbnail no smaller than
// the animation is the same picture (the page enlarges it as it does a small
// frame).
void matchUp(GallerySource& s, DerivedFiles& derived) {
  std::sort(s.pictures.begin(), s.pictures.end(),
            [](const GalleryPicture& a, const GalleryPicture& b) { return a.frame < b.frame; });
  for (GalleryPicture& p : s.pictures) {
    const auto t = derived.thumbnails.find(p.frame);
    if (t != derived.thumbnails.end() && !p.image.file.empty()) p.thumbnail = t->second;
  }
  std::optional<GalleryImage>& animation = derived.animation;
  std::optional<GalleryImage>& thumbnail = derived.animationThumbnail;
  if (animation && thumbnail && thumbnail->width >= animation->width && thumbnail->height >= animation->height)
    thumbnail.reset();
  if (animation)
    s.animation = GalleryAnimation{*animation, thumbnail};
  else if (thumbnail)
    s.animation = GalleryAnimation{*thumbnail, std::nullopt};
}

// The outputs of one source, or of one member of an archive: nothing when it has no frame.
void addPictures(GalleryModel& model, const Source& source, const SourceRecord& record,
                 const std::vector<const OutputRecord*>& outputs, const PalettesByKey& palettes) {
  const OutputRecord* first = nullptr;
  for (const OutputRecord* o : outputs)
    if (o->role == OutputRole::Frame && (first == nullptr || o->frame < first->frame)) first = o;
  if (first == nullptr) return;
  GallerySource s = describedBy(*first, source, record);
  DerivedFiles derived;
  sortOut(s, derived, outputs, palettes);
  matchUp(s, derived);
  model.sources.push_back(std::move(s));
}

}  // namespace

GalleryModel galleryModelOf(const std::vector<Source>& sources, const std::vector<SourceRecord>& records,
                            const std::vector<OutputRecord>& runFiles, const ConvertReport& report) {
  GalleryModel model;
  PalettesByKey palettes;
  for (const OutputRecord& f : runFiles) {
    if (f.role == OutputRole::Swatch) palettes[f.palette].swatch = f.path;
    if (f.role == OutputRole::Palette) palettes[f.palette].file = f.path;
  }
  // In the order a file manager shows the sources ("l2" before "l10"), an
  // archive's members in their own order.
  std::vector<size_t> order;
  for (size_t i = 0; i < sources.size() && i < records.size(); ++i) order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return naturalLess(sources[a].relative, sources[b].relative); });
  for (const size_t i : order) {
    std::vector<const OutputRecord*> outputs;
    for (const OutputRecord& o : records[i].outputs) outputs.push_back(&o);
    std::stable_sort(outputs.begin(), outputs.end(),
                     [](const OutputRecord* a, const OutputRecord* b) { return a->memberIndex < b->memberIndex; });
    for (size_t begin = 0; begin < outputs.size();) {
      size_t end = begin;
      while (end < outputs.size() && outputs[end]->memberIndex == outputs[begin]->memberIndex) ++end;
      std::vector<const OutputRecord*> group(outputs.begin() + static_cast<std::ptrdiff_t>(begin),
                                             outputs.begin() + static_cast<std::ptrdiff_t>(end));
      addPictures(model, sources[i], records[i], group, palettes);
      begin = end;
    }
  }
  model.failures = report.failures;
  const ConvertCounts& c = report.counts;
  model.totals = {c.files, c.archives, c.members, c.images, c.emptyFrames, c.skipped, c.filtered};
  model.seconds = report.seconds;
  return model;
}

}  // namespace plughost
