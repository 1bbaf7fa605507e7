// Writing the files the writers make into a folder, for the sample and game
// folder generators.
#pragma once

#include <filesystem>
#include <string>

#include "byte_writer.h"

namespace plughost::writers {

// Writes bytes to path, making the folders above it; false with a message
// (the path in UTF-8 on every system) in error when it cannot.
bool writeFileMakingFolders(const std::filesystem::path& path, const Bytes& bytes, std::string& error);

}  // namespace plughost::writers
