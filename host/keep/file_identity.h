// What tells one file or folder from every other on the machine, whatever
// path reaches it: the device and inode on POSIX, the volume serial number
// and the file ID on Windows. A hard link or a rename keeps it.
#pragma once

#include <cstdint>

namespace plughost::keep {

// Which system's identities these are: an identity means nothing on another
// (a folder written by plughost.exe and read by plughost on Linux, say).
#ifdef _WIN32
inline constexpr const char* kIdentityScheme = "file-id";
#else
inline constexpr const char* kIdentityScheme = "inode";
#endif

struct FileIdentity {
  uint64_t volume = 0;
  uint64_t high = 0;  // the upper half of a 128-bit file ID; 0 on POSIX
  uint64_t low = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A regular file as the tree sees it.
// The time of the last write joins the identity: a file removed and another
// made under its name may get the freed inode again, rarely its time too.
struct FileFacts {
  FileIdentity identity;
  uint64_t size = 0;
  int64_t modified = 0;  // nanoseconds since 1970 (Windows: to its 100 ns)
  bool operator==(const FileFacts&) const = default;
};

}  // namespace plughost::keep
