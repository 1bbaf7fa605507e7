// Opening an archive given on the command line (list, extract), or saying
// in words why it is none.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "offer.h"
#include "plugin_set.h"

namespace plughost {

// Why no plugin took the file (an offer not Taken), for people.
std::string refusalText(const std::filesystem::path& file, const formats::Offer& offer);

// Throws FatalError when the file does not exist or is not a regular file;
// false, with the reason on err, when it is no archive.
bool openArchive(const PluginSet& plugins, const std::filesystem::path& archive, OpenHandle& handle, std::ostream& err);

// Throws FatalError unless the path names a regular file (a FIFO would block the read).
void requireRegularFile(const std::filesystem::path& file);

}  // namespace plughost
