/*
 * Cuts a relative path at each '/' and tests every component as it is cut, so one pass both checks
 * the path and yields its pieces. Emptiness, a leading '/' and the total length are tested before
 * the loop. The first problem ends the split, so a caller gets all the components or none.
 */
#include "plain_path.h"

namespace plughost::keep {

namespace {

PathProblem checkComponent(std::string_view part) {
  if (part.empty()) return PathProblem::EmptyComponent;
  if (part == "." || part == "..") return PathProblem::DotComponent;
  if (part.size() > kLongestComponent) return PathProblem::TooLong;
  for (const char c : part) {
    // As unsigned char, the bytes of a UTF-8 name from 0x80 up stay above 0x20; as a signed char
    // they would be negative and be refused as control characters.
    const auto b = static_cast<unsigned char>(c);
    // ':' starts a drive or an alternate data stream on Windows, '\\' separates
    // there: a name holding either would mean another place on one system.
    if (b < 0x20 || b == 0x7F || c == '\\' || c == ':') return PathProblem::ForbiddenByte;
  }
  return PathProblem::None;
}

}  // namespace

PathProblem splitPlainPath(std::string_view path, std::vector<std::string>& parts) {
  parts.clear();
  if (path.empty()) return PathProblem::Empty;
  if (path.front() == '/') return PathProblem::Absolute;
  if (path.size() > kLongestPlainPath) return PathProblem::TooLong;
  for (size_t begin = 0;;) {
    // npos is larger than any size, so the last component ends at path.size(): "a/bc" gives bytes
    // 0 to 1, then 2 to 4.
    const size_t end = std::min(path.find('/', begin), path.size());
    const std::string_view part = path.substr(begin, end - begin);
    if (const PathProblem problem = checkComponent(part); problem != PathProblem::None) {
      parts.clear();
      return problem;
    }
    parts.emplace_back(part);
    // Tested before begin moves on, so a trailing slash is not lost: "a/" goes round once more and
    // yields an empty component, which is refused.
    if (end == path.size()) return PathProblem::None;
    begin = end + 1;
  }
}

const char* pathProblemText(PathProblem problem) {
  switch (problem) {
    case PathProblem::None: return "plain";
    case PathProblem::Empty: return "empty";
    case PathProblem::Absolute: return "not relative";
    case PathProblem::EmptyComponent: return "has an empty component";
    case PathProblem::DotComponent: return "has a \".\" or \"..\" component";
    case PathProblem::ForbiddenByte: return "has a character no output name holds";
    case PathProblem::TooLong: return "too long";
  }
  return "not plain";
}

}  // namespace plughost::keep
