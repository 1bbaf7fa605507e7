/*
 * Starts from the archive's own size, 0 if unreadable, and for a TEX index raises it to the
 * largest data file in the same folder: an 80000-byte index beside files of 5000 and 300000 bytes
 * gives 300000.
 */
#include "member_bound.h"

#include <algorithm>
#include <system_error>

#include "formats.h"
#include "host_text.h"
#include "os_path.h"

namespace plughost::capi {

namespace fs = std::filesystem;

uint64_t memberBound(const fs::path& archive) {
  std::error_code ec;
  uint64_t bound = fs::file_size(osPath(archive), ec);
  if (ec) bound = 0;
  if (!formats::isTexIndexName(pathToUtf8(archive.filename()))) return bound;
  const fs::path folder = archive.parent_path().empty() ? fs::path(".") : archive.parent_path();
  for (fs::directory_iterator it(osPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec, which ends the loop, so one unreadable file is merely skipped.
    std::error_code sizeError;
    if (!it->is_regular_file(sizeError) || !formats::isTexDataName(pathToUtf8(it->path().filename()))) continue;
    const uint64_t size = it->file_size(sizeError);
    if (!sizeError) bound = std::max(bound, size);
  }
  return bound;
}

}  // namespace plughost::capi
