/*
 * Turns the output records of a run into the gallery's model. The run's swatches are indexed by
 * palette first, since sources look them up later. Each source's outputs are then sorted by member
 * and cut into runs of one member, and each run that holds a frame becomes one gallery source,
 * with its thumbnails, animation, sheet, atlas and palette attached. Failures, totals and the
 * duration come straight from the report.
 */
#include "gallery_records.h"

#include <algorithm>
#include <map>
#include <tuple>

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

// The outputs of one source, or of one member of an archive.
void addPictures(GalleryModel& model, const Source& source, const SourceRecord& record,
                 std::vector<const OutputRecord*>& outputs, const std::map<std::string, std::string>& swatches) {
  // The lowest-numbered frame speaks for the whole source: its member, plugin, colour type and
  // frame count are used below. Outputs without any frame add nothing to the model.
  const OutputRecord* first = nullptr;
  for (const OutputRecord* o : outputs)
    if (o->role == OutputRole::Frame && (first == nullptr || o->frame < first->frame)) first = o;
  if (first == nullptr) return;
  GallerySource s;
  std::string member = first->member;
  // Backslashes become slashes only in the shown path; s.member below keeps the recorded name. An
  // unnamed member 3 of "a/x.zip" is shown as "a/x.zip/#3".
  std::replace(member.begin(), member.end(), '\\', '/');
  s.path = source.relative + (first->memberIndex < 0 ? "" : "/" + memberLabel(first->memberIndex, member));
  s.file = printable(source.display);
  s.member = memberLabel(first->memberIndex, first->member);
  s.plugin = first->plugin.empty() ? record.plugin : first->plugin;
  s.format = suffixOf(first->memberIndex < 0 ? pathText(source.path.filename()) : first->member);
  s.colourType = colourTypeName(first->colourType);
  s.frameCount = first->frameCount;
  // Collected by frame number and joined after the loop, because a thumbnail may be recorded
  // before its frame.
  std::map<int32_t, GalleryImage> thumbnails;
  std::optional<GalleryImage> animation, animationThumbnail;
  for (const OutputRecord* o : outputs) {
    if (o->role == OutputRole::Frame) {
      s.pictures.push_back({o->frame, imageOf(*o), std::nullopt});
      // Stays empty until a frame's palette has a swatch, so a later frame can still supply the
      // link.
      if (s.palette.empty() && !o->palette.empty()) {
        const auto swatch = swatches.find(o->palette);
        if (swatch != swatches.end()) s.palette = swatch->second;
      }
    } else if (o->role == OutputRole::Thumbnail) {
      thumbnails[o->frame] = imageOf(*o);
    } else if (o->role == OutputRole::Animation) {
      animation = imageOf(*o);
    } else if (o->role == OutputRole::AnimationThumbnail) {
      animationThumbnail = imageOf(*o);
    } else if (o->role == OutputRole::Sheet) {
      s.sheet = o->path;
    } else if (o->role == OutputRole::Atlas) {
      s.atlas = o->path;
    }
  }
  std::sort(s.pictures.begin(), s.pictures.end(),
            [](const GalleryPicture& a, const GalleryPicture& b) { return a.frame < b.frame; });
  for (GalleryPicture& p : s.pictures) {
    const auto t = thumbnails.find(p.frame);
    // A frame without a file stays without a thumbnail, even when one was recorded.
    if (t != thumbnails.end() && !p.image.file.empty()) p.thumbnail = t->second;
  }
  // The animation when there is one, else its thumbnail stands for it; a
  // thumbnail no smaller than the animation is the same picture (the page
  // enlarges it as it does a small frame).
  if (animation && animationThumbnail && animationThumbnail->width >= animation->width &&
      animationThumbnail->height >= animation->height)
    animationThumbnail.reset();
  if (animation) {
    s.animation.emplace();
    s.animation->image = *animation;
    s.animation->thumbnail = animationThumbnail;
  } else if (animationThumbnail) {
    s.animation.emplace();
    // The thumbnail is now the main image, so the thumbnail field is left unset.
    s.animation->image = *animationThumbnail;
  }
  model.sources.push_back(std::move(s));
}

}  // namespace

GalleryModel galleryModelOf(const std::vector<Source>& sources, const std::vector<SourceRecord>& records,
                            const std::vector<OutputRecord>& runFiles, const ConvertReport& report) {
  GalleryModel model;
  std::map<std::string, std::string> swatches;
  // For a palette recorded twice, emplace keeps the first swatch.
  for (const OutputRecord& f : runFiles)
    if (f.role == OutputRole::Swatch) swatches.emplace(f.palette, f.path);
  for (size_t i = 0; i < sources.size() && i < records.size(); ++i) {
    std::vector<const OutputRecord*> outputs;
    for (const OutputRecord& o : records[i].outputs) outputs.push_back(&o);
    // Brings each member's outputs together, which the run search below depends on; the stable
    // sort keeps their recorded order within a member. Outputs of a plain file have a negative
    // index and come first.
    std::stable_sort(outputs.begin(), outputs.end(),
                     [](const OutputRecord* a, const OutputRecord* b) { return a->memberIndex < b->memberIndex; });
    for (size_t begin = 0; begin < outputs.size();) {
      size_t end = begin;
      while (end < outputs.size() && outputs[end]->memberIndex == outputs[begin]->memberIndex) ++end;
      std::vector<const OutputRecord*> group(outputs.begin() + static_cast<std::ptrdiff_t>(begin),
                                             outputs.begin() + static_cast<std::ptrdiff_t>(end));
      addPictures(model, sources[i], records[i], group, swatches);
      begin = end;
    }
  }
  model.failures = report.failures;
  const ConvertCounts& c = report.counts;
  // Filled by position: c.images lands in pictures and c.skipped in notImages. Reordering the
  // fields of GalleryTotals would silently swap figures.
  model.totals = {c.files, c.archives, c.members, c.images, c.emptyFrames, c.skipped, c.filtered};
  model.seconds = report.seconds;
  return model;
}

}  // namespace plughost
