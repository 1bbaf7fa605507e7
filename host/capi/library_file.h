// The file this library was loaded from, for the plugins installed beside it.
#pragma once

#include <filesystem>

namespace plughost::capi {

// Empty when the system cannot tell.
std::filesystem::path libraryFile();

}  // namespace plughost::capi
