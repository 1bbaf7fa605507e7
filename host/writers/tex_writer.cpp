/*
 * Builds the index and the data files together in one pass over the members, since each index
 * entry records where its member's bytes landed.
 */
#include "tex_writer.h"

#include <algorithm>
#include <stdexcept>

namespace plughost::writers {

std::array<uint8_t, 16> texStamp(unsigned sum) {
  if (sum > 16 * 255) throw std::invalid_argument("a stamp sums to at most 4080");
  std::array<uint8_t, 16> stamp{};
  for (auto& b : stamp) {
    // Fills from the front, so 600 gives 255, 255, 90 and then zeros; the check above ensures
    // nothing is left over.
    b = static_cast<uint8_t>(std::min(sum, 255u));
    sum -= b;
  }
  return stamp;
}

TexIndex::TexIndex() : stamp(texStamp(0x9D)) {}

Bytes texName(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string texDataFileName(int32_t fileNumber) { return "TEX" + std::to_string(fileNumber) + ".DAT"; }

TexFiles writeTex(const TexIndex& archive) {
  TexFiles files;
  Bytes& out = files.index;
  out.insert(out.end(), archive.stamp.begin(), archive.stamp.end());
  putI32(out, archive.headerValue);
  putI32(out, archive.entryCount.value_or(static_cast<int32_t>(archive.members.size())));
  for (const TexMember& m : archive.members) {
    // Members sharing a file number append to the same buffer, and only its first use writes the
    // filler. With the default 5 filler bytes, a 10-byte member lies at 5 and the next at 15.
    const auto [slot, fresh] = files.dataFiles.try_emplace(m.fileNumber);
    Bytes& data = slot->second;
    if (fresh) data.assign(archive.dataFileLeadBytes, archive.dataFileLead);
    const auto offset = static_cast<uint32_t>(data.size());
    putBytes(data, m.data);
    putI32(out, m.nameLength.value_or(static_cast<int32_t>(m.name.size())));
    putBytes(out, m.name);
    putI32(out, m.fileNumber);
    putU32(out, m.dataOffset.value_or(offset));
    putI32(out, m.leadWord);
    putU32(out, m.dataSize.value_or(static_cast<uint32_t>(m.data.size())));
  }
  if (out.size() < archive.paddedSize) out.resize(archive.paddedSize, 0);
  return files;
}

}  // namespace plughost::writers
