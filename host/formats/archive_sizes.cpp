/*
 * Finds the upper limit for a member's size by measuring the archive and, beside a TEX index, its
 * data files.
 */
#include "archive_sizes.h"

#include <algorithm>
#include <system_error>

#include "folder_files.h"
#include "formats.h"
#include "host_text.h"
#include "os_path.h"

namespace plughost::formats {

namespace fs = std::filesystem;

std::vector<uint64_t> archiveSizes(const fs::path& archive) {
  std::error_code ec;
  std::vector<uint64_t> sizes;
  const uint64_t own = fs::file_size(osPath(archive), ec);
  // An unreadable archive still adds an entry, so the list is never empty and memberBound can
  // dereference its maximum.
  sizes.push_back(ec ? 0 : own);
  if (!isTexIndexName(pathToUtf8(archive.filename()))) return sizes;
  // A bare name such as TEX.DAT has no parent path, so the current folder is searched.
  const fs::path folder = archive.parent_path().empty() ? fs::path(".") : archive.parent_path();
  std::vector<fs::path> files;
  folderFiles(folder, files);
  for (const fs::path& file : files) {
    std::error_code sizeError;
    if (!isTexDataName(pathToUtf8(file.filename()))) continue;
    const uint64_t size = fs::file_size(osPath(file), sizeError);
    if (!sizeError) sizes.push_back(size);
  }
  return sizes;
}

uint64_t memberBound(const fs::path& archive) {
  const auto sizes = archiveSizes(archive);
  return *std::max_element(sizes.begin(), sizes.end());
}

}  // namespace plughost::formats
