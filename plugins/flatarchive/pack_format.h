// The PACK archive: "PACK", a 32-bit entry count, then a directory of fixed-size
// entries from byte 8, each a name area followed by the member's offset and
// size (unsigned 32 bits, little-endian). Entries are 72 bytes (a 64-byte name
// area) or 80 bytes (a 72-byte name area); the file does not say which.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "byte_view.h"
#include "owners.h"

enum class EntryLayout : int32_t {
  Layout72 = 0,
  Layout80 = 1,
};

inline constexpr int32_t kPackHeaderBytes = 8;
inline constexpr uint32_t kPackDirectoryOffset = 8;
inline constexpr uint32_t kPackMaxEntries = 0xFFFF;
inline constexpr uint32_t kProbeWordOffset = 60;  // in the entry, in both layouts
inline constexpr uint32_t kProbedEntries = 8;
inline constexpr uint32_t kMaxNameArea = 72;

inline uint32_t entryBytes(EntryLayout layout) { return layout == EntryLayout::Layout72 ? 72 : 80; }
inline uint32_t nameAreaBytes(EntryLayout layout) { return entryBytes(layout) - 8; }

struct PackMember {
  uint32_t memberSize = 0;
  uint32_t memberOffset = 0;
};

struct PackHandle {
  std::vector<PackMember> members;  // empty until the first listing
  int32_t entryCount = 0;
  FileHandle archive;  // open, shared for reading only, until Close
  EntryLayout layout = EntryLayout::Layout72;
};

// The entry count of a head that begins "PACK" and counts at most 65535
// entries; nothing otherwise.
std::optional<uint32_t> packEntryCount(ByteView head);

// The layout whose probe words (bytes 60 to 63 of each of the first eight
// entries) are all zero in the head, the 72-byte stride first; nothing when
// neither fits. Bytes at or beyond the end of the head count as zero.
std::optional<EntryLayout> chooseLayout(ByteView head, uint32_t entryCount);

// The name of an entry as listed: the bytes of the area up to its first zero
// byte (the whole area when it holds none), each backslash turned into an
// underscore, then a zero byte. out has room for kMaxNameArea + 1 bytes.
void copyEntryName(ByteView area, char* out);
