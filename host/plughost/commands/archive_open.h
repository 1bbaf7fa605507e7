// Opening an archive given on the command line (list, extract), or saying
// in words why it is none.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "plugin_set.h"

namespace plughost {

// Why no plugin took the file, for people.
std::string refusalText(const PluginSet& plugins, const std::filesystem::path& file, const OfferResult& offer);

// Throws FatalError when the file does not exist or is not a regular file;
// false, with the reason on err, when it is no archive.
bool openArchive(const PluginSet& plugins, const std::filesystem::path& archive, OfferResult& offer, std::ostream& err);

// Throws FatalError unless the path names a regular file (a FIFO would block the read).
void requireRegularFile(const std::filesystem::path& file);

}  // namespace plughost
