/*
 * Checks which texts splitPlainPath accepts as a path below a folder, which problem it names for
 * the others, and how it splits an accepted one.
 */
#include <gtest/gtest.h>

#include "plain_path.h"

namespace {

using plughost::keep::PathProblem;
using plughost::keep::splitPlainPath;

TEST(PlainPath, TakesOnlyPathsThatStayBelowTheFolder) {
  // Dots matter only as a whole component: "..x" and "x.." pass. Backslashes and colons are
  // refused as bytes, so "a\..\..\x" is a ForbiddenByte and not a DotComponent. A component may
  // have 255 bytes, not 256.
  const struct {
    std::string path;
    PathProblem problem;
  } cases[] = {
      {"a.png", PathProblem::None},
      {"sprites/walker.spr.0.png", PathProblem::None},
      {"caf\xc3\xa9/..x/x..", PathProblem::None},
      {"", PathProblem::Empty},
      {"/tmp/x", PathProblem::Absolute},
      {"../x", PathProblem::DotComponent},
      {"a/../../x", PathProblem::DotComponent},
      {"a/./b", PathProblem::DotComponent},
      {"a//b", PathProblem::EmptyComponent},
      {"a/", PathProblem::EmptyComponent},
      {"C:/x", PathProblem::ForbiddenByte},
      {"C:x", PathProblem::ForbiddenByte},
      {"a\\..\\..\\x", PathProblem::ForbiddenByte},
      {"\\\\server\\share", PathProblem::ForbiddenByte},
      {"a.png:stream", PathProblem::ForbiddenByte},
      {std::string("a\0b", 3), PathProblem::ForbiddenByte},
      {"a\nb", PathProblem::ForbiddenByte},
      {std::string(256, 'n'), PathProblem::TooLong},
      {std::string(255, 'n'), PathProblem::None},
  };
  for (const auto& c : cases) {
    std::vector<std::string> parts;
    EXPECT_EQ(splitPlainPath(c.path, parts), c.problem) << c.path;
    // A refusal leaves no parts behind, even where good components came first, as in "a/./b".
    EXPECT_EQ(parts.empty(), c.problem != PathProblem::None) << c.path;
  }
  // The components are 7 bytes long, far below their own limit, so only the total length can cause
  // the refusal.
  std::string deep;
  while (deep.size() <= plughost::keep::kLongestPlainPath) deep += "abcdefg/";
  deep += "x";
  std::vector<std::string> parts;
  EXPECT_EQ(splitPlainPath(deep, parts), PathProblem::TooLong);
  ASSERT_EQ(splitPlainPath("a/b/c.png", parts), PathProblem::None);
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", "c.png"}));
}

}  // namespace
