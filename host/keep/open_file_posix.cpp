/*
 * Both calls need an open stream and flush it before they use its descriptor, since the system
 * does not know of bytes still in the stream's buffer.
 */
#include <unistd.h>

#include <cerrno>

#include "open_file.h"

namespace plughost::keep {

std::error_code OpenFile::syncData() {
  if (std::fflush(file_) != 0 || ::fdatasync(::fileno(file_)) != 0) return {errno, std::generic_category()};
  return {};
}

std::error_code OpenFile::truncate(uint64_t size) {
  if (std::fflush(file_) != 0 || ::ftruncate(::fileno(file_), static_cast<off_t>(size)) != 0)
    return {errno, std::generic_category()};
  return {};
}

}  // namespace plughost::keep
