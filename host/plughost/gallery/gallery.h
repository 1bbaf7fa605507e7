// The gallery's pages as a function of the model: index.html with the totals,
// the failures summary, a table of contents and a filter, and, past a few
// thousand pictures, further pages linked from it. Every page is one file with
// its CSS and script inline, so that it works from file:// with no network.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "gallery_model.h"

namespace plughost {

struct GalleryFile {
  std::string path;  // relative to the gallery's folder ("index.html", "gallery-002.html")
  std::string content;
};

struct GalleryLimits {
  size_t singlePage = 2500;         // pictures that still fit on index.html alone
  size_t perPage = 2000;            // pictures on each further page
  size_t bytesPerPage = 600 << 10;  // a page's markup, estimated, so that long paths cannot make it heavy
  size_t inlineFailures = 200;      // failures listed on index.html; more go to pages of their own
  size_t failuresPerPage = 5000;
  size_t finderBytes = 512 << 10;  // the list of every source's path that lets index.html search all pages
};

// index.html first, then the further pages in their order. renamed: the
// name a page has on disk where its own is taken (by a file that is not
// plughost's), for the links to it.
std::vector<GalleryFile> galleryPages(const GalleryModel& model, const GalleryLimits& limits = {},
                                      const std::map<std::string, std::string>& renamed = {});

}  // namespace plughost
