/*
 * Checks how relateFolders classes an output folder against an input folder: the same, one inside
 * the other, or apart. A table pairs spellings of a few real folders, some through planted links,
 * with the expected relation, and one loop runs them all. A last call covers a missing input.
 */
#include "folder_identity.h"
#include "keep_fixtures.h"

namespace {

using namespace keeptest;
using plughost::keep::FolderRelation;
using plughost::keep::relateFolders;

TEST(FolderIdentity, TellsOutputFromInputWhateverTheSpelling) {
  TempDir dir;
  const fs::path in = dir.path() / "in";
  fs::create_directories(in / "out");
  fs::create_directories(dir.path() / "elsewhere");
  // alias leads to in and out-alias to in/out, so both reach folders that the plain spellings also
  // name.
  const bool links = plantLink(in, dir.path() / "alias") && plantLink(in / "out", dir.path() / "out-alias");
  // Appending "" only adds a trailing separator. Folders named not-yet or new do not exist, yet an
  // output there must still be placed by its existing parents.
  const struct {
    fs::path output;
    fs::path input;
    FolderRelation relation;
    bool needsLinks;
  } cases[] = {
      {in, in, FolderRelation::Same, false},
      {in / "", in, FolderRelation::Same, false},
      {in / "." / "", in, FolderRelation::Same, false},
      {in / "out" / "..", in, FolderRelation::Same, false},
      {in / "out", in, FolderRelation::OutputInsideInput, false},
      {in / "out" / "", in, FolderRelation::OutputInsideInput, false},
      {in / "not-yet" / "deeper", in, FolderRelation::OutputInsideInput, false},
      {in / "out" / "not-yet", in / "out", FolderRelation::OutputInsideInput, false},
      {in, in / "out", FolderRelation::InputInsideOutput, false},
      {dir.path() / "elsewhere", in, FolderRelation::Apart, false},
      {dir.path() / "elsewhere" / "new", in, FolderRelation::Apart, false},
      {dir.path() / "alias", in, FolderRelation::Same, true},
      {dir.path() / "alias" / "", in, FolderRelation::Same, true},
      {dir.path() / "out-alias", in, FolderRelation::OutputInsideInput, true},
      {dir.path() / "alias" / "new", in, FolderRelation::OutputInsideInput, true},
      // ".." of a link: its target's parent where the system resolves it so, its own elsewhere.
      {dir.path() / "out-alias" / "..", in,
       parentStepIsPhysical() ? FolderRelation::Same : FolderRelation::InputInsideOutput, true},
      {in / "out", dir.path() / "alias", FolderRelation::OutputInsideInput, true},
  };
  for (const auto& c : cases) {
    if (c.needsLinks && !links) continue;
    std::error_code ec;
    EXPECT_EQ(relateFolders(c.output, c.input, ec), c.relation) << c.output << " against " << c.input;
    EXPECT_FALSE(ec) << ec.message();
  }
  // A missing output is fine above, but a missing input must be reported as an error.
  std::error_code ec;
  relateFolders(dir.path() / "elsewhere", dir.path() / "missing", ec);
  EXPECT_TRUE(ec);
  // Cleared even when links is false, since the first link may have been planted before the second
  // failed.
  clearPlanted(dir.path() / "alias");
  clearPlanted(dir.path() / "out-alias");
  if (!links) GTEST_SKIP() << "no symbolic links here: only the spelled cases ran";
}

}  // namespace
