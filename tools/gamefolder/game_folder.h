// A generated game folder for benchmarks and tests of plughost at scale:
// levels of sprites, bitmaps, sheets and images, TEX and PACK archives,
// files that are no pictures and a few broken ones, all from one seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "byte_writer.h"

namespace gamefolder {

struct Options {
  size_t files = 5000;  // about this many files in all
  uint32_t seed = 1;
  size_t filesPerLevel = 50;  // level001/, level002/, ...
};

// Writes the folder; the number of files written, or 0 with error set.
size_t writeGameFolder(const std::filesystem::path& folder, const Options& options, std::string& error);

// A PACK archive of count small bitmaps that all have the same name.
writers::Bytes sameNamedPack(size_t count, const std::string& name);

}  // namespace gamefolder
