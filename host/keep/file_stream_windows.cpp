/*
 * Syncs and cuts an open stdio stream through the Win32 handle under it, flushing the stream's
 * buffer first. A failed flush is told by errno in the generic category, a failed Win32 call by
 * GetLastError in the system one.
 */
#include <io.h>
#include <windows.h>

#include <cerrno>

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

}  // namespace plughost::keep
