#include <unistd.h>

#include <cerrno>

#include "file_stream.h"

namespace plughost::keep {

std::error_code FileStream::syncData() {
  if (std::fflush(file_) != 0 || ::fdatasync(::fileno(file_)) != 0) return {errno, std::generic_category()};
  return {};
}

std::error_code FileStream::truncate(uint64_t size) {
  if (std::fflush(file_) != 0 || ::ftruncate(::fileno(file_), static_cast<off_t>(size)) != 0)
    return {errno, std::generic_category()};
  return {};
}

}  // namespace plughost::keep
