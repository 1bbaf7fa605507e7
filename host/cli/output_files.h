// Writing output files so that no half-written file ever carries a final
// name: the bytes go to a temporary file in a private folder of the run, and
// only a complete file is moved to its final name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>

#include "paths.h"

namespace plughost {

// A private folder for the temporary files of one run, below the output
// folder (so that the final move stays on one file system); removed with its
// remains at the end of its scope.
class TempFolder {
 public:
  explicit TempFolder(const std::filesystem::path& outputRoot);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string name() const { return pathText(path_.filename()); }
  // A fresh file name in the folder (thread-safe).
  std::filesystem::path next(const char* suffix);

 private:
  std::filesystem::path path_;
  std::uint64_t counter_ = 0;
  std::mutex mutex_;
};

bool writeBytes(const std::filesystem::path& file, std::span<const uint8_t> bytes, std::string& error);

// Moves a complete temporary file to its final name. Without overwrite an
// existing file at that name is never replaced (the move fails instead).
bool commitFile(const std::filesystem::path& temp, const std::filesystem::path& final, bool overwrite,
                std::string& error);

// fopen/fclose as an owner.
class CFile {
 public:
  CFile(const std::filesystem::path& file, const char* mode) : file_(openFile(file, mode)) {}
  ~CFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  std::FILE* get() const { return file_; }
  // Closes now; false when the close reports an error.
  bool close() {
    const int result = file_ != nullptr ? std::fclose(file_) : EOF;
    file_ = nullptr;
    return result == 0;
  }

 private:
  std::FILE* file_;
};

}  // namespace plughost
