/*
 * Decides which sources share a page, working from picture counts and estimated markup sizes.
 * planGallery first gathers the sources into groups, then either puts everything on one page or
 * hands the groups in order to a Pager, whose finish() gives up the pages. The slices hold indexes
 * into the model and the plan, so both must keep their order afterwards. Two small helpers give a
 * page its file name and a picture its shown size.
 */
#include "gallery_layout.h"

#include <algorithm>
#include <map>

#include "thumbnail.h"

namespace plughost {

namespace {

// Rough sizes of the markup, so that a page of long paths is cut sooner.
size_t sourceBytes(const GallerySource& s) { return 400 + 3 * s.path.size(); }

size_t pictureBytes(const GalleryPicture& p) {
  return 160 + 2 * p.image.file.size() + (p.thumbnail ? p.thumbnail->file.size() : 0);
}

// Fills pages in order: a group starts a page of its own only when it does not
// fit on the current one, and a source is cut only when it alone is too large.
class Pager {
 public:
  Pager(const GalleryModel& model, const GalleryLimits& limits) : model_(model), limits_(limits) {}

  void addGroup(size_t g, const GalleryGroup& group) {
    size_t weight = 0, bytes = 0;
    for (size_t s : group.sources) {
      weight += weightOf(s);
      bytes += bytesOf(s);
    }
    // A group larger than a page also starts afresh here, then runs over page by page through
    // addSource.
    if (!fits(weight, bytes)) flush();
    for (size_t s : group.sources) addSource(g, s);
  }

  // Call it once, after the last group: it closes the page still being filled and moves the pages
  // out.
  std::vector<std::vector<GallerySlice>> finish() {
    flush();
    return std::move(pages_);
  }

 private:
  // A source without pictures still counts as one, as it does in planGallery's total.
  size_t weightOf(size_t s) const { return std::max<size_t>(1, model_.sources[s].pictures.size()); }
  size_t bytesOf(size_t s) const {
    const GallerySource& source = model_.sources[s];
    size_t bytes = sourceBytes(source);
    for (const GalleryPicture& p : source.pictures) bytes += pictureBytes(p);
    return bytes;
  }
  bool fits(size_t weight, size_t bytes) const {
    return weight_ + weight <= limits_.perPage && bytes_ + bytes <= limits_.bytesPerPage;
  }
  void flush() {
    if (current_.empty()) return;
    pages_.push_back(std::move(current_));
    current_.clear();
    weight_ = bytes_ = 0;
  }

  void addSource(size_t g, size_t s) {
    const GallerySource& source = model_.sources[s];
    if (!fits(weightOf(s), bytesOf(s))) flush();
    // After the flush the page is empty, so failing this second test means that the source exceeds
    // a limit on its own.
    if (fits(weightOf(s), bytesOf(s))) {
      current_.push_back({g, s, 0, source.pictures.size(), true});
      weight_ += weightOf(s);
      bytes_ += bytesOf(s);
      return;
    }
    // Too large for a page of its own: its pictures go on as many pages as they need.
    size_t first = 0;
    while (first < source.pictures.size()) {
      size_t end = first, bytes = sourceBytes(source);
      // Takes at least one picture even when that one exceeds the byte limit, so the outer loop
      // always advances.
      do {
        bytes += pictureBytes(source.pictures[end]);
        ++end;
      } while (end < source.pictures.size() && end - first < limits_.perPage &&
               bytes + pictureBytes(source.pictures[end]) <= limits_.bytesPerPage);
      // Closes the previous run's page. The last run stays open for later sources: with 2000 a
      // page and short paths, 4500 pictures leave 500 on it.
      flush();
      current_.push_back({g, s, first, end, false});
      weight_ = end - first;
      bytes_ = bytes;
      first = end;
    }
  }

  // Held by reference, so both must outlive the pager.
  const GalleryModel& model_;
  const GalleryLimits& limits_;
  std::vector<std::vector<GallerySlice>> pages_;
  std::vector<GallerySlice> current_;
  size_t weight_ = 0, bytes_ = 0;
};

}  // namespace

// The result points into path's own characters and is valid only as long as they are.
// "ui/icons/a.png" gives "ui".
std::string_view galleryGroupName(std::string_view path) {
  const size_t slash = path.find('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Page 0 is "gallery-001.html"; from page 999 on the number simply grows to four digits.
std::string galleryPageName(size_t page) {
  std::string digits = std::to_string(page + 1);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return "gallery-" + digits + ".html";
}

GalleryPlan planGallery(const GalleryModel& model, const GalleryLimits& limits) {
  GalleryPlan plan;
  // Maps to an index, not a pointer, because plan.groups may reallocate as it grows. Sources of
  // one group need not be adjacent.
  std::map<std::string, size_t, std::less<>> byName;
  size_t total = 0;
  for (size_t s = 0; s < model.sources.size(); ++s) {
    const std::string_view name = galleryGroupName(model.sources[s].path);
    auto found = byName.find(name);
    if (found == byName.end()) {
      found = byName.emplace(std::string(name), plan.groups.size()).first;
      plan.groups.push_back({std::string(name), {}, 0, 0, 0});
    }
    GalleryGroup& group = plan.groups[found->second];
    group.sources.push_back(s);
    group.pictures += model.sources[s].pictures.size();
    total += std::max<size_t>(1, model.sources[s].pictures.size());
  }
  // Only the count decides here; the byte limit applies once the gallery is split.
  if (total <= limits.singlePage) {
    plan.pages.emplace_back();
    for (size_t g = 0; g < plan.groups.size(); ++g)
      for (size_t s : plan.groups[g].sources)
        plan.pages.back().push_back({g, s, 0, model.sources[s].pictures.size(), true});
    return plan;
  }
  plan.split = true;
  Pager pager(model, limits);
  for (size_t g = 0; g < plan.groups.size(); ++g) pager.addGroup(g, plan.groups[g]);
  plan.pages = pager.finish();
  std::vector<bool> seen(plan.groups.size(), false);
  for (size_t p = 0; p < plan.pages.size(); ++p)
    for (const GallerySlice& slice : plan.pages[p]) {
      GalleryGroup& group = plan.groups[slice.group];
      // Pages are visited in ascending order, so the first sight of a group fixes firstPage and
      // the latest one leaves lastPage. A group may span several.
      if (!seen[slice.group]) group.firstPage = p;
      seen[slice.group] = true;
      group.lastPage = p;
    }
  return plan;
}

GalleryShown galleryShownSize(int64_t width, int64_t height) {
  constexpr int64_t kThumbSide = pictures::kThumbnailSide;
  width = std::max<int64_t>(0, width);
  height = std::max<int64_t>(0, height);
  const int64_t longest = std::max(width, height);
  if (longest == 0) return {width, height, false};
  if (longest > kThumbSide)
    return {std::max<int64_t>(1, width * kThumbSide / longest), std::max<int64_t>(1, height * kThumbSide / longest),
            false};
  // A longest side of 16 is enlarged 6 times to 96; one of 10 stops at 8 times, giving 80; from 49
  // up the scale stays 1.
  const int64_t scale = std::clamp<int64_t>(96 / longest, 1, 8);
  return {width * scale, height * scale, scale > 1};
}

}  // namespace plughost
