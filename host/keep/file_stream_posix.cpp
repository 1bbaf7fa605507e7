#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_stream.h"

namespace plughost::keep {

std::error_code FileStream::syncData() {
  if (std::fflush(file_) != 0 || ::fdatasync(::fileno(file_)) != 0) return {errno, std::generic_category()};
  return {};
}

std::optional<FileFacts> FileStream::facts() {
  struct stat st {};
  if (std::fflush(file_) != 0 || ::fstat(::fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Time in nanoseconds: 2 s and 5 ns give 2000000005.
  return FileFacts{{static_cast<uint64_t>(st.st_dev), 0, static_cast<uint64_t>(st.st_ino)},
                   static_cast<uint64_t>(st.st_size),
                   static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::error_code FileStream::truncate(uint64_t size) {
  if (std::fflush(file_) != 0 || ::ftruncate(::fileno(file_), static_cast<off_t>(size)) != 0)
    return {errno, std::generic_category()};
  return {};
}

std::error_code FileStream::appendWhole(std::string_view bytes) {
  // O_APPEND: the system finds the end and writes there under the file's
  // own lock, so that appends from many threads each land whole.
  errno = 0;
  const ssize_t wrote = ::write(::fileno(file_), bytes.data(), bytes.size());
  if (wrote == static_cast<ssize_t>(bytes.size())) return {};
  return {wrote < 0 && errno != 0 ? errno : ENOSPC, std::generic_category()};
}

}  // namespace plughost::keep
