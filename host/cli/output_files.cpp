#include "output_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plughost {

namespace fs = std::filesystem;

TempFolder::TempFolder(const fs::path& outputRoot) {
  for (unsigned n = 0;; ++n) {
    const fs::path candidate =
        outputRoot / (".plughost-tmp-" + std::to_string(::getpid()) + (n ? "-" + std::to_string(n) : ""));
    if (fs::create_directory(candidate)) {  // throws when the output folder cannot take it
      path_ = candidate;
      break;
    }
  }
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

fs::path TempFolder::next(const char* suffix) {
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
  if (!out.close()) {
    error = std::string("write: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool commitFile(const fs::path& temp, const fs::path& final, bool overwrite, std::string& error) {
  if (overwrite) {
    if (std::rename(temp.c_str(), final.c_str()) == 0) return true;
    error = std::string("cannot move into place: ") + std::strerror(errno);
    return false;
  }
  // A hard link fails when the name exists, so nothing is replaced behind our back.
  if (::link(temp.c_str(), final.c_str()) == 0) {
    ::unlink(temp.c_str());
    return true;
  }
  const int linkError = errno;
  if (linkError == EEXIST) {
    error = "a file of that name appeared meanwhile";
    return false;
  }
  // File systems without hard links: move, after checking that the name is free.
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(final, ec)) && std::rename(temp.c_str(), final.c_str()) == 0) return true;
  error = std::string("cannot move into place: ") + std::strerror(linkError);
  return false;
}

}  // namespace plughost
