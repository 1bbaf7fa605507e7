/*
 * Opens a file for shared reading, reads byte ranges at given offsets and closes the handle with
 * the object. A failed open, seek or short read throws through fail.
 */
#include "file_bounds.h"

namespace bench {

ReadFileHandle::ReadFileHandle(const std::u16string& path)
    : handle_(CreateFileW(asWide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, nullptr)) {
  if (handle_ == INVALID_HANDLE_VALUE) fail("cannot open " + utf16ToUtf8(path));
}

ReadFileHandle::~ReadFileHandle() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

void ReadFileHandle::readAt(uint32_t offset, uint8_t* out, uint32_t length) const {
  LONG high = 0;
  // INVALID_SET_FILE_POINTER can also be the low half of a valid position, so only GetLastError
  // tells a failure. With high passed as 0, an offset of 2 GiB or more is not taken as negative.
  if (SetFilePointer(handle_, static_cast<LONG>(offset), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
      GetLastError() != NO_ERROR)
    fail("SetFilePointer failed");
  DWORD got = 0;
  if (!ReadFile(handle_, out, length, &got, nullptr) || got != length) fail("ReadFile came up short");
}

uint32_t ReadFileHandle::size() const {
  DWORD high = 0;
  return GetFileSize(handle_, &high);
}

}  // namespace bench
