// A file opened through a ConfinedTree: a C stream, closed by its owner, with
// the two calls the journal needs beyond it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <system_error>
#include <utility>

namespace plughost::keep {

class OpenFile {
 public:
  OpenFile() = default;
  explicit OpenFile(std::FILE* file) : file_(file) {}
  OpenFile(OpenFile&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}
  OpenFile& operator=(OpenFile&& other) noexcept {
    if (this != &other) {
      close();
      file_ = std::exchange(other.file_, nullptr);
    }
    return *this;
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { close(); }

  explicit operator bool() const { return file_ != nullptr; }
  std::FILE* get() const { return file_; }
  // fclose; false when the last of the data could not be written.
  bool close() {
    const int result = file_ != nullptr ? std::fclose(file_) : 0;
    file_ = nullptr;
    return result == 0;
  }

  // The stream's buffer handed to the system, then the data (not the times)
  // made durable: fdatasync on POSIX, FlushFileBuffers on Windows.
  std::error_code syncData();
  // The file cut to size bytes (the stream flushed first).
  std::error_code truncate(uint64_t size);

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace plughost::keep
