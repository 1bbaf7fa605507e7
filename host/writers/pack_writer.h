// Writes PACK archives: "PACK", the entry count, the directory in either entry
// layout, and the members' bytes, by default one after the other behind the
// directory, or at chosen offsets. Fields can be made to lie and the file can
// be cut short.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "byte_writer.h"

namespace plughost::writers {

enum class PackLayout { Entry72, Entry80 };

inline size_t packEntryBytes(PackLayout layout) { return layout == PackLayout::Entry72 ? 72 : 80; }
inline size_t packNameBytes(PackLayout layout) { return packEntryBytes(layout) - 8; }

struct PackMember {
  std::string name;                // the name bytes as they stand, up to the whole area (then with no zero byte)
  Bytes data;                      // the stored bytes
  std::optional<uint32_t> offset;  // where the data lies (and the offset field); by default at the current end
  std::optional<uint32_t> size;    // a size field that differs from data.size()
};

struct PackArchive {
  PackLayout layout = PackLayout::Entry72;
  std::vector<PackMember> members;
  std::optional<uint32_t> entryCount;  // a count field that differs from members.size()
  std::optional<size_t> cutAt;         // the file ends after this many bytes
};

// The byte offset in the file of entry i's directory entry.
inline size_t packEntryOffset(PackLayout layout, size_t i) { return 8 + packEntryBytes(layout) * i; }

// Throws std::invalid_argument for a name longer than the area.
Bytes writePack(const PackArchive& archive);

}  // namespace plughost::writers
