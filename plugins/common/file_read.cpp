/*
 * Opens files through Win32 and reads them whole or in part. The whole-file calls are layered:
 * readWholeFile passes the widest size range to readWholeFileWithin, which gives readWholeFileInto
 * a callback that allocates once the size is known. The partial reads share the handle's file
 * position, so readExactly after readAt continues where that read ended.
 */
#include "file_read.h"

#include <utility>

FileHandle openForReading(const WCHAR* path, DWORD flagsAndAttributes) {
  return FileHandle(
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, flagsAndAttributes, nullptr));
}

std::optional<uint32_t> fileSize(const FileHandle& file) {
  DWORD high = 0;
  const DWORD low = GetFileSize(file.get(), &high);
  // 0xFFFFFFFF can also be a genuine low half, as for a file of 0x1FFFFFFFF bytes, so only the
  // last error tells failure apart.
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return std::nullopt;
  if (high != 0) return std::nullopt;  // 4 GiB and more is beyond every reader here
  return low;
}

bool readExactly(const FileHandle& file, uint8_t* out, uint32_t length) {
  DWORD got = 0;
  return ReadFile(file.get(), out, length, &got, nullptr) && got == length;
}

WholeRead readWholeFileInto(const WCHAR* path, DWORD flagsAndAttributes, uint64_t minSize, uint64_t maxSize,
                            const std::function<uint8_t*(uint32_t size)>& room, uint32_t& got) {
  got = 0;
  FileHandle file = openForReading(path, flagsAndAttributes);
  if (!file.valid()) return WholeRead::CannotOpen;
  DWORD high = 0;
  const DWORD low = GetFileSize(file.get(), &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return WholeRead::NoSize;
  const uint64_t size = (uint64_t{high} << 32) | low;
  // The 32-bit cap holds whatever maxSize is; without it a size of 0x100000005 would be cast to 5
  // below.
  if (size < minSize || size > maxSize || size > 0xFFFFFFFFu) return WholeRead::SizeRefused;
  uint8_t* out = room(static_cast<uint32_t>(size));
  DWORD read = 0;
  if (!ReadFile(file.get(), out, static_cast<DWORD>(size), &read, nullptr)) return WholeRead::ReadFailed;
  got = read;
  return read == size ? WholeRead::Read : WholeRead::ShortRead;
}

WholeFile readWholeFileWithin(const WCHAR* path, DWORD flagsAndAttributes, uint64_t minSize, uint64_t maxSize) {
  WholeFile out;
  HeapBytes bytes;
  uint32_t got = 0;
  out.status = readWholeFileInto(
      path, flagsAndAttributes, minSize, maxSize,
      [&](uint32_t size) {
        bytes = HeapBytes::allocate(size);
        return bytes.data();
      },
      got);
  if (!out.hasBytes()) return out;
  // After a short read, say 600 of 1000 bytes, the block must not count the unread tail as
  // content.
  bytes.shrink(got);
  out.bytes = std::move(bytes);
  return out;
}

std::optional<HeapBytes> readWholeFile(const WCHAR* path, DWORD flagsAndAttributes) {
  WholeFile file = readWholeFileWithin(path, flagsAndAttributes, 0, 0xFFFFFFFFu);
  if (!file.hasBytes()) return std::nullopt;
  return std::move(file.bytes);
}

std::optional<uint32_t> readAt(const FileHandle& file, uint32_t offset, uint8_t* out, uint32_t length) {
  // Passing a high half makes the low half unsigned: offset 0x80000000, negative as a LONG, still
  // means 2 GiB from the start.
  LONG high = 0;
  if (SetFilePointer(file.get(), static_cast<LONG>(offset), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
      GetLastError() != NO_ERROR)
    return std::nullopt;
  DWORD got = 0;
  if (!ReadFile(file.get(), out, length, &got, nullptr)) return std::nullopt;
  return static_cast<uint32_t>(got);
}
