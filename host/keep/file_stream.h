// A file opened through a ConfinedTree: a C stream, closed by its owner, with
// the two calls the journal needs beyond it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "file_identity.h"

namespace plughost::keep {

class FileStream {
 public:
  FileStream() = default;
  explicit FileStream(std::FILE* file) : file_(file) {}
  FileStream(FileStream&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}
  FileStream& operator=(FileStream&& other) noexcept {
    if (this != &other) {
      close();
      file_ = std::exchange(other.file_, nullptr);
    }
    return *this;
  }
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  ~FileStream() { close(); }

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
  // The open file's facts, the stream flushed first, so that a file just
  // written needs no lookup by path. None where the system settles the time
  // of the last write only when the file is closed (Windows): ask the tree then.
  std::optional<FileFacts> facts();
  // The file cut to size bytes (the stream flushed first).
  std::error_code truncate(uint64_t size);
  // bytes at the file's end, in one write to the file itself that no other
  // append of the process splits or interleaves with, from any thread: the
  // file must be open for appending, and the stream's buffer empty (it is
  // passed by). An error when not all of them were written.
  std::error_code appendWhole(std::string_view bytes);

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace plughost::keep
