// Where the checks of the write and rebuild calls put the files our plugins
// read from disk (a .dmm image, an archive and its data files): a private
// folder of the call's own below the system's temporary folder, made when the
// first check asks for it and removed with everything in it when the call
// ends.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "check_files.h"

namespace plughost::capi {

class CheckArea final : public rebuild::CheckFiles {
 public:
  CheckArea() = default;
  CheckArea(const CheckArea&) = delete;
  CheckArea& operator=(const CheckArea&) = delete;
  ~CheckArea() override;
  std::unique_ptr<rebuild::CheckFolder> folder() override;

 private:
  std::filesystem::path root_;
  std::optional<rebuild::ScratchFiles> scratch_;
};

}  // namespace plughost::capi
