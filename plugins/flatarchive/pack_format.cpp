/*
 * Recognises a PACK head and infers its entry size by testing one word of the leading entries
 * under each stride. Open calls packEntryCount first, as its count limits how many entries
 * chooseLayout probes; the layout found then sets the name area that the listing passes to
 * copyEntryName.
 */
#include "pack_format.h"

#include <algorithm>

std::optional<uint32_t> packEntryCount(ByteView head) {
  const uint8_t* magic = head.at(0, 4);
  const auto count = head.u32(4);
  if (magic == nullptr || !count) return std::nullopt;
  if (magic[0] != 'P' || magic[1] != 'A' || magic[2] != 'C' || magic[3] != 'K') return std::nullopt;
  if (*count > kPackMaxEntries) return std::nullopt;
  return *count;
}

namespace {

// The word at offset, with every byte at or beyond the end of the head read
// as zero; the bytes that are there count as they stand.
uint32_t probeWord(ByteView head, uint64_t offset) {
  uint32_t word = 0;
  for (uint32_t k = 0; k < 4; ++k) {
    const auto byte = head.u8(offset + k);
    if (byte) word |= static_cast<uint32_t>(*byte) << (8 * k);
  }
  return word;
}

bool probesAreZero(ByteView head, uint32_t probed, uint32_t stride) {
  for (uint32_t i = 0; i < probed; ++i) {
    if (probeWord(head, kPackDirectoryOffset + uint64_t{stride} * i + kProbeWordOffset) != 0) return false;
  }
  return true;
}

}  // namespace

std::optional<EntryLayout> chooseLayout(ByteView head, uint32_t entryCount) {
  const uint32_t probed = std::min(entryCount, kProbedEntries);
  // A count of 0, or a head of 68 bytes or fewer, gives the probe no nonzero byte, so Layout72 is
  // chosen.
  if (probesAreZero(head, probed, entryBytes(EntryLayout::Layout72))) return EntryLayout::Layout72;
  if (probesAreZero(head, probed, entryBytes(EntryLayout::Layout80))) return EntryLayout::Layout80;
  return std::nullopt;
}

void copyEntryName(ByteView area, char* out) {
  const size_t length = std::min<size_t>(area.size(), kMaxNameArea);
  const uint8_t* in = area.data();
  size_t n = 0;
  // n stops at 72 at the latest, so the closing zero byte fits the 73 bytes of out.
  for (; n < length && in[n] != 0; ++n) out[n] = static_cast<char>(in[n] == 0x5C ? 0x5F : in[n]);
  out[n] = 0;
}
