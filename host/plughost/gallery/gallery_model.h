// What the gallery shows of a run, as plain values: the sources with their
// pictures, the failures and the totals. The gallery's pages are a function of
// this model alone, so that any stage that knows these facts can fill it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "manifest.h"

namespace plughost {

// A file written by the run, relative to the gallery's folder, '/'-joined.
struct GalleryImage {
  std::string file;
  int32_t width = 0;
  int32_t height = 0;
};

struct GalleryPicture {
  int32_t frame = 0;
  GalleryImage image;                     // file empty: a frame of 0 pixels, or one that was not written
  std::optional<GalleryImage> thumbnail;  // none: the picture itself is shown scaled down
};

struct GalleryAnimation {
  GalleryImage image;  // the animated PNG of all frames
  std::optional<GalleryImage> thumbnail;
};

struct GallerySource {
  std::string path;        // as shown and filtered on, relative to the input; its first '/' part is its group
  std::string file;        // the source file as given (printable)
  std::string member;      // the member of an archive (printable); empty for a plain file
  std::string plugin;      // the plugin that read it
  std::string format;      // the suffix it goes by, lower case ("spr", "bmp"); empty when it has none
  std::string colourType;  // of its first frame ("Indexed", "Rgb", ...)
  int32_t frameCount = 0;
  std::vector<GalleryPicture> pictures;  // in frame order
  std::optional<GalleryAnimation> animation;
  std::string sheet;        // a sprite sheet of the frames; empty when none
  std::string atlas;        // its JSON atlas
  std::string palette;      // the swatch picture of an indexed source's palette (16 x 16, a colour a pixel)
  std::string paletteFile;  // the palette file itself (.gpl), for a paint program
};

struct GalleryTotals {
  uint64_t files = 0;
  uint64_t archives = 0;
  uint64_t members = 0;
  uint64_t pictures = 0;     // picture files written
  uint64_t emptyFrames = 0;  // frames of 0 pixels: listed, not written
  uint64_t notImages = 0;    // files and members that are no pictures
  uint64_t filtered = 0;     // left out by --match
};

struct GalleryModel {
  std::vector<GallerySource> sources;   // in the order of the run
  std::vector<FailureRecord> failures;  // in the order of the run
  GalleryTotals totals;
  double seconds = 0;  // how long the run took
};

}  // namespace plughost
