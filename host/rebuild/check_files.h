// Where a check puts the files our plugins read back from disk (a .dmm
// image, an archive, a TEX index beside its data files): a folder of its own
// for each check, removed when the check is done. The caller says where:
// import writes them through MOD_DIR's durable folder (no link below it
// followed, a full disk one line), a caller with a private folder of its own
// through ScratchFiles.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace plughost::rebuild {

// A check that cannot go on for a reason that is not the rebuilt file's (no
// space left where its files go): no refusal of the file, the run stops.
class CheckStopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CheckFolder {
 public:
  virtual ~CheckFolder() = default;  // the folder goes with it
  // The bytes as the file name ('/'-separated, plain) in the folder; the
  // path a plugin opens it by. Throws Refused when it cannot be written, or
  // CheckStopped when the reason is not the file's.
  virtual std::filesystem::path write(const std::string& name, std::span<const uint8_t> bytes) = 0;
};

class CheckFiles {
 public:
  virtual ~CheckFiles() = default;
  // A new folder of the check's own; thread-safe.
  virtual std::unique_ptr<CheckFolder> folder() = 0;
};

// Check folders below a folder that only the caller writes (a private temp folder).
class ScratchFiles final : public CheckFiles {
 public:
  explicit ScratchFiles(std::filesystem::path root) : root_(std::move(root)) {}
  std::unique_ptr<CheckFolder> folder() override;

 private:
  std::filesystem::path root_;
};

}  // namespace plughost::rebuild
