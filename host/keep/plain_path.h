// Relative paths that come from a file plughost reads back (the manifest, the
// journal): '/'-separated, and used only when plain. A plain path names a
// place below the folder it is taken from, whatever system reads it: no
// absolute start, no drive or stream (':'), no '\\', no "." or "..", no empty
// component, no control character, and within the lengths every system we run
// on can hold.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plughost::keep {

inline constexpr size_t kLongestComponent = 255;  // bytes of UTF-8
inline constexpr size_t kLongestPlainPath = 4000;

enum class PathProblem { None, Empty, Absolute, EmptyComponent, DotComponent, ForbiddenByte, TooLong };

// The components of a plain path, or a problem (parts then empty).
PathProblem splitPlainPath(std::string_view path, std::vector<std::string>& parts);
inline bool isPlainPath(std::string_view path) {
  std::vector<std::string> parts;
  return splitPlainPath(path, parts) == PathProblem::None;
}
const char* pathProblemText(PathProblem problem);

// name below folder, either of which may be "" (the root, no name).
inline std::string joinPlain(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (name.empty()) return folder;
  return folder + "/" + name;
}

}  // namespace plughost::keep
