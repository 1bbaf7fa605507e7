/*
 * Refuses an unsuitable folder before anything is written to it, then puts files into it one at a
 * time. The constructor runs the check ahead of making the DurableFolder, so a refused folder is
 * left as it was found. A write makes the folders on the path, fills a temp file and places it
 * under its name, and each failure on the way ends in a FatalError.
 */
#include "report_folder.h"

#include "errors.h"
#include "folder_identity.h"
#include "output_stage.h"
#include "paths.h"
#include "text_util.h"

namespace plughost::versions {

namespace fs = std::filesystem;

namespace {

void checkPlace(const fs::path& root, const std::vector<fs::path>& versions) {
  for (const fs::path& version : versions) {
    std::error_code ec;
    // The relation is one between folders, so a version that is no directory, such as a snapshot
    // file, is passed over.
    if (!fs::is_directory(osPath(version), ec)) continue;
    const keep::FolderRelation relation = keep::relateFolders(root, version, ec);
    if (relation == keep::FolderRelation::Same || relation == keep::FolderRelation::InputInsideOutput)
      throw UsageError("the report folder " + printable(pathText(root)) + " is, or holds, the version " +
                       printable(pathText(version)) + "; give another report folder");
  }
  std::error_code ec;
  // A root that does not exist yet passes, and so does one with a .plughost entry, whatever else
  // it holds.
  if (!fs::is_directory(osPath(root), ec) || fs::exists(osPath(root / ".plughost"), ec)) return;
  if (fs::directory_iterator(osPath(root), ec) != fs::directory_iterator())
    throw UsageError("the report folder " + printable(pathText(root)) +
                     " holds files plughost did not write; give a new or empty folder");
}

}  // namespace

ReportFolder::ReportFolder(const fs::path& root, const std::vector<fs::path>& versions) {
  checkPlace(root, versions);
  folder_ = std::make_unique<DurableFolder>(root, modLayout());
  folder_->makeTempArea();
}

ReportFolder::~ReportFolder() = default;

void ReportFolder::write(const std::string& path, std::span<const uint8_t> bytes) {
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos)
    if (const std::error_code ec = folder_->tree().makeFolders(path.substr(0, slash)))
      throw FatalError(pathProblem("cannot write to", folder_->root(), ec));
  const std::string temp = folder_->tempFile();
  const Filled filled =
      folder_->fill(temp, [&](std::FILE* file, std::string& error) { return writeAll(file, bytes, error); });
  if (!filled.ok) {
    if (isNoSpace(filled.errorNumber)) throw FatalError(folder_->noSpaceLine());
    throw FatalError(filled.error);
  }
  // A report's files are its own: an earlier report's are replaced.
  if (const std::error_code ec = folder_->place(temp, path, true, std::nullopt)) {
    // A temp file that could not be placed is taken away before the throw, so that a failed write
    // leaves no stray behind.
    folder_->removeFile(temp);
    throw FatalError(pathProblem("cannot write", folder_->root() / pathFromText(path), ec));
  }
}

void ReportFolder::close() { folder_->close(true); }

}  // namespace plughost::versions
