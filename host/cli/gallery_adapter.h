// Today's convert run as the gallery's model: the pictures and the report of
// the run in, the gallery's pages out.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "gallery.h"
#include "run_report.h"

namespace plughost {

struct Picture {
  ItemKey key;
  std::string source;      // printable source file
  std::string member;      // printable member name; empty for a plain file
  int32_t frameCount = 0;  // frames in the source
  int32_t width = 0;
  int32_t height = 0;
  int32_t colourType = 0;
  std::string file;  // final relative path ('/'-joined); empty for an empty frame or a failed write
};

// Pictures and failures in ItemKey order.
GalleryModel galleryModelOf(const std::vector<Picture>& pictures, const ConvertReport& report);

// Every page of the gallery, index.html first.
std::vector<GalleryFile> galleryFilesOf(const std::vector<Picture>& pictures, const ConvertReport& report);

}  // namespace plughost
