// plughost samples: a small game folder with every format and one broken
// file of each kind.
#pragma once

#include <filesystem>
#include <ostream>

namespace plughost {

// Into a new or empty folder, or any folder with force. The exit code.
int writeSampleFolder(const std::filesystem::path& folder, bool force, std::ostream& out, std::ostream& err);

}  // namespace plughost
