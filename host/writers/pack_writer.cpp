/*
 * Builds the whole archive in memory: the directory is reserved first, then one pass places each
 * member's bytes and fills in its entry.
 */
#include "pack_writer.h"

#include <algorithm>
#include <stdexcept>

namespace plughost::writers {

Bytes writePack(const PackArchive& archive) {
  const size_t nameBytes = packNameBytes(archive.layout);
  Bytes out;
  putText(out, "PACK");
  putU32(out, archive.entryCount.value_or(static_cast<uint32_t>(archive.members.size())));
  const size_t directory = out.size();
  // The zeros pad short names, and the reserved size makes the first default offset fall right
  // behind the directory: two Entry72 members give 8 + 144 = 152.
  out.resize(directory + packEntryBytes(archive.layout) * archive.members.size(), 0);

  for (size_t i = 0; i < archive.members.size(); ++i) {
    const PackMember& m = archive.members[i];
    if (m.name.size() > nameBytes) throw std::invalid_argument("PACK name longer than its area: " + m.name);
    const size_t entry = packEntryOffset(archive.layout, i);
    std::copy(m.name.begin(), m.name.end(), out.begin() + static_cast<ptrdiff_t>(entry));

    // A chosen offset may overlap earlier bytes or leave a zero-filled gap; later defaults still
    // follow the current end.
    const size_t at = m.offset.value_or(static_cast<uint32_t>(out.size()));
    if (!m.data.empty()) {
      if (out.size() < at + m.data.size()) out.resize(at + m.data.size(), 0);
      std::copy(m.data.begin(), m.data.end(), out.begin() + static_cast<ptrdiff_t>(at));
    }
    setU32(out, entry + nameBytes, static_cast<uint32_t>(at));
    setU32(out, entry + nameBytes + 4, m.size.value_or(static_cast<uint32_t>(m.data.size())));
  }
  if (archive.cutAt && *archive.cutAt < out.size()) out.resize(*archive.cutAt);
  return out;
}

}  // namespace plughost::writers
