// A generated game folder for benchmarks and tests of plughost at scale:
// levels of sprites, bitmaps, sheets and images, TEX and PACK archives,
// files that are no pictures and a few broken ones, all from one seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "byte_writer.h"

namespace gamefolder {

struct Options {
  size_t files = 5000;  // about this many files in all
  uint32_t seed = 1;
  size_t filesPerLevel = 50;  // level001/, level002/, ...
  // Version 2 is version 1 of the same seed as a patch changes it: of each
  // kind of file the second, and every changeEvery-th after it, edited as
  // its kind allows (sprite frames recoloured, a frame added or removed, a
  // bitmap's palette, pixels or size, a sheet recompressed at another level, a map's
  // pixels, the bytes of a file that is no picture or a broken one); a file
  // of level002 removed and one added to level001; members removed from and
  // added to the first PACK and TEX archives, a file of level005 moved into
  // its PACK, a PACK member of level010 edited and a TEX member recompressed.
  int version = 1;
  size_t changeEvery = 100;
};

// Writes the folder; the number of files written, or 0 with error set. For
// version 2, expected gets what a diff against version 1 finds, a line a
// change: "<class> <path>[ frame <n>]", a move "moved <old> -> <new>".
size_t writeGameFolder(const std::filesystem::path& folder, const Options& options, std::string& error,
                       std::vector<std::string>* expected = nullptr);

// A PACK archive of count small bitmaps that all have the same name.
plughost::writers::Bytes sameNamedPack(size_t count, const std::string& name);

}  // namespace gamefolder
