// POSIX paths have no length form of their own: the path is used as it is.
#include "paths.h"

namespace plughost {

std::filesystem::path osPath(const std::filesystem::path& path) { return path; }

std::FILE* openFile(const std::filesystem::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

}  // namespace plughost
