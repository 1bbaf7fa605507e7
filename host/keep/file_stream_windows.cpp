#include <io.h>
#include <windows.h>

#include <cerrno>
#include <climits>

#include "file_stream.h"

namespace plughost::keep {

namespace {

HANDLE handleOf(std::FILE* file) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))); }
std::error_code lastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }

}  // namespace

std::error_code FileStream::syncData() {
  if (std::fflush(file_) != 0) return {errno, std::generic_category()};
  if (!FlushFileBuffers(handleOf(file_))) return lastError();
  return {};
}

// An open stream has no facts here; callers must take them by path.
std::optional<FileFacts> FileStream::facts() { return std::nullopt; }

std::error_code FileStream::truncate(uint64_t size) {
  if (std::fflush(file_) != 0) return {errno, std::generic_category()};
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFileInformationByHandle(handleOf(file_), FileEndOfFileInfo, &end, sizeof end)) return lastError();
  return {};
}

std::error_code FileStream::appendWhole(std::string_view bytes) {
  // _O_APPEND: the C runtime seeks to the end and writes while it holds the
  // descriptor's lock, so that appends from many threads each land whole.
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return std::make_error_code(std::errc::file_too_large);
  errno = 0;
  const int wrote = _write(_fileno(file_), bytes.data(), static_cast<unsigned>(bytes.size()));
  if (wrote == static_cast<int>(bytes.size())) return {};
  return {wrote < 0 && errno != 0 ? errno : ENOSPC, std::generic_category()};
}

}  // namespace plughost::keep
