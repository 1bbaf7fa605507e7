// The largest size a member of an archive file can have: the bytes of the
// archive and, for a TEX index, of its largest data file.
#pragma once

#include <cstdint>
#include <filesystem>

namespace plughost::capi {

uint64_t memberBound(const std::filesystem::path& archive);

}  // namespace plughost::capi
