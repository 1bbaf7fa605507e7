#include "check_area.h"

#include <random>
#include <string>

#include "draft.h"

namespace fs = std::filesystem;

namespace plughost::capi {

namespace {

// A new folder of a name no one else chose: made, not found (create_directory
// answers false for one that exists), and readable by its owner only.
fs::path makePrivateFolder() {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) rebuild::refuse("no temporary folder for the check: " + ec.message());
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path folder = base / ("plughost-check-" + std::to_string(random()) + std::to_string(random()));
    if (fs::create_directory(folder, ec)) {
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
      return folder;
    }
    if (ec && ec != std::errc::file_exists) break;
  }
  rebuild::refuse("cannot make a temporary folder for the check in " + base.string() + (ec ? ": " + ec.message() : ""));
}

}  // namespace

CheckArea::~CheckArea() {
  if (root_.empty()) return;
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::unique_ptr<rebuild::CheckFolder> CheckArea::folder() {
  if (!scratch_) {
    root_ = makePrivateFolder();
    scratch_.emplace(root_);
  }
  return scratch_->folder();
}

}  // namespace plughost::capi
