// What an archive file's members can come from: the bytes of the archive and,
// for a TEX index, of each numbered data file beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace plughost::formats {

// The archive's size first (0 when it cannot be read), then the data files'.
std::vector<uint64_t> archiveSizes(const std::filesystem::path& archive);

// No member of the archive can be larger: the largest of archiveSizes.
uint64_t memberBound(const std::filesystem::path& archive);

}  // namespace plughost::formats
