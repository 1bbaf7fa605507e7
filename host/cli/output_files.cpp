/*
 * Gets output into place in two steps: bytes are written to a numbered file in a temporary folder,
 * then moved to the final name. The temporary folder is created inside the output root, which
 * normally keeps both names on one file system, as renames and hard links require.
 */
#include "output_files.h"

#include <cerrno>
#include <cstring>

#include "folders.h"
#include "os.h"

namespace plughost {

namespace fs = std::filesystem;

TempFolder::TempFolder(const fs::path& outputRoot) {
  for (unsigned n = 0;; ++n) {
    const fs::path candidate =
        outputRoot / (".plughost-tmp-" + std::to_string(os::processId()) + (n ? "-" + std::to_string(n) : ""));
    // Returns false when the folder exists already, so the next name is tried: "-1" is appended,
    // then "-2".
    if (fs::create_directory(osPath(candidate))) {  // throws when the output folder cannot take it
      path_ = candidate;
      break;
    }
  }
}

TempFolder::~TempFolder() { removeTree(path_); }

fs::path TempFolder::next(const char* suffix) {
  // Parallel callers must not draw the same number.
  std::lock_guard<std::mutex> lock(mutex_);
  return path_ / (std::to_string(counter_++) + suffix);
}

bool writeBytes(const fs::path& file, std::span<const uint8_t> bytes, std::string& error) {
  CFile out(file, "wb");
  if (out.get() == nullptr) {
    error = std::string("cannot create a file: ") + std::strerror(errno);
    return false;
  }
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size()) {
    error = std::string("write: ") + std::strerror(errno);
    return false;
  }
  // Buffered bytes may reach the disk only on closing, so a full disk can first show up here.
  if (!out.close()) {
    error = std::string("write: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool commitFile(const fs::path& temp, const fs::path& final, bool overwrite, std::string& error) {
  const fs::path from = osPath(temp);
  const fs::path to = osPath(final);
  std::error_code ec;
  if (overwrite) {
    fs::rename(from, to, ec);
    if (!ec) return true;
    error = "cannot move into place: " + ec.message();
    return false;
  }
  // A hard link fails when the name exists, so nothing is replaced behind our back.
  fs::create_hard_link(from, to, ec);
  if (!ec) {
    // The final name already holds the data, so a failed removal does not count as an error.
    fs::remove(from, ec);
    return true;
  }
  if (ec == std::errc::file_exists) {
    error = "a file of that name appeared meanwhile";
    return false;
  }
  // File systems without hard links: move, after checking that the name is free.
  const std::error_code linkError = ec;
  // symlink_status does not follow links, so even a dangling link counts as a taken name.
  if (!fs::exists(fs::symlink_status(to, ec))) {
    fs::rename(from, to, ec);
    if (!ec) return true;
  }
  error = "cannot move into place: " + linkError.message();
  return false;
}

}  // namespace plughost
