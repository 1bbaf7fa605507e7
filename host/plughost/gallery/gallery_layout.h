// Where each source of the gallery goes: its group (the top-level folder or
// archive it lies in) and its page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gallery.h"

namespace plughost {

// The first '/' part of a path with more than one part; "" for a top-level file.
std::string_view galleryGroupName(std::string_view path);

struct GalleryGroup {
  std::string name;
  std::vector<size_t> sources;  // indexes into the model's sources, in their order
  size_t pictures = 0;
  size_t firstPage = 0;
  size_t lastPage = 0;
};

// A source, or a run of its pictures when it is too large for one page.
struct GallerySlice {
  size_t group = 0;
  size_t source = 0;
  size_t firstPicture = 0;
  size_t endPicture = 0;
  bool whole = true;
};

struct GalleryPlan {
  std::vector<GalleryGroup> groups;  // in the order of their first source
  // One page of slices when everything fits on index.html; else the further
  // pages, and index.html holds the contents only.
  std::vector<std::vector<GallerySlice>> pages;
  bool split = false;
};

GalleryPlan planGallery(const GalleryModel& model, const GalleryLimits& limits);

// The size a picture is shown at where it has no thumbnail, as large as its
// thumbnail would be: shrunk to fit the thumbnail's box, or enlarged by a
// whole factor when tiny (then sharp: its pixels drawn as squares).
struct GalleryShown {
  int64_t width = 0;
  int64_t height = 0;
  bool sharp = false;
};
GalleryShown galleryShownSize(int64_t width, int64_t height);

// The name of a further page, counted from 0.
std::string galleryPageName(size_t page);

}  // namespace plughost
