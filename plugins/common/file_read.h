// Opening and reading files the way every plugin does: CreateFileW for reading,
// shared for reading, an existing file, no security attributes, no template.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "owners.h"
#include "win32.h"

inline constexpr DWORD kSequentialScan = FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL;

// An invalid FileHandle when the file cannot be opened.
FileHandle openForReading(const WCHAR* path, DWORD flagsAndAttributes = kSequentialScan);

// The file's size from GetFileSize, when it can be had and is below 4 GiB.
std::optional<uint32_t> fileSize(const FileHandle& file);

// Reads exactly length bytes from the current position; false on a failed or short read.
bool readExactly(const FileHandle& file, uint8_t* out, uint32_t length);

// How reading a whole file went.
enum class WholeRead {
  Read,         // every byte GetFileSize counted
  ShortRead,    // the file became shorter while it was read: the bytes that were there
  CannotOpen,   // CreateFileW failed
  NoSize,       // GetFileSize failed
  SizeRefused,  // the size lies outside the range the caller takes
  ReadFailed,   // ReadFile failed
};
struct WholeFile {
  WholeRead status = WholeRead::CannotOpen;
  HeapBytes bytes;  // with Read and ShortRead

  bool hasBytes() const { return status == WholeRead::Read || status == WholeRead::ShortRead; }
};

// The file's whole content: opened for reading with those flags, its size
// from GetFileSize (all 64 bits) tested against [minSize, maxSize] before a
// byte is read, then one ReadFile of that size.
WholeFile readWholeFileWithin(const WCHAR* path, DWORD flagsAndAttributes, uint64_t minSize, uint64_t maxSize);

// The same read into memory of the caller's: room(size) answers size bytes
// (or throws std::bad_alloc); got is the number of bytes read into them.
WholeRead readWholeFileInto(const WCHAR* path, DWORD flagsAndAttributes, uint64_t minSize, uint64_t maxSize,
                            const std::function<uint8_t*(uint32_t size)>& room, uint32_t& got);

// The content of a file below 4 GiB when it can be had at all; a file that
// became shorter while it was read yields the bytes that were there.
std::optional<HeapBytes> readWholeFile(const WCHAR* path, DWORD flagsAndAttributes = kSequentialScan);

// Positions the file at offset and reads up to length bytes into out.
// Nothing when the position cannot be set or ReadFile fails; otherwise the
// number of bytes it delivered (fewer at the end of the file).
std::optional<uint32_t> readAt(const FileHandle& file, uint32_t offset, uint8_t* out, uint32_t length);
