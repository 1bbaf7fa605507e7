// The samples of plughost: a small game folder that shows off every format the
// plugins read, written with the format writers, with one broken file of each
// kind to show the error report.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace samples {

// The files written, relative to folder; error set when a file could not be written.
std::vector<std::string> writeSamples(const std::filesystem::path& folder, std::string& error);

}  // namespace samples
