// The TEX archive: one index file, TEX.DAT, that lists every member, and
// numbered data files TEX<n>.DAT beside it that hold the members' bytes.
//
// Index: a 16-byte stamp whose bytes sum to 0x9D modulo 256, an int32 header
// value (10..99), an int32 entry count (10..65536), then the entries back to
// back. An entry is an int32 name length (below 63; 0 or less is an empty
// name), that many coded name bytes, then int32 fileNumber, uint32 dataOffset,
// int32 leadWord and uint32 dataSize. Every integer is little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_view.h"
#include "orva_plugin.h"
#include "owners.h"

inline constexpr uint64_t kTexIndexMinimum = 80000;
inline constexpr uint64_t kTexIndexMaximum = 1000000;
inline constexpr uint32_t kTexHeaderBytes = 24;
inline constexpr uint32_t kTexEntryFixedBytes = 20;  // the length field and the four fields after the name
inline constexpr int32_t kTexNameLimit = 63;         // a name length must be below this
inline constexpr int kTexNameUnits = 64;
inline constexpr uint32_t kTexLargestDataSize = 0xFFFFFFFBu;  // dataSize + 4 still fits 32 bits

// Stored name byte -> name character: printable ASCII stands for itself,
// every other byte becomes '_'.
inline constexpr std::array<char, 256> kNameCharTable = [] {
  std::array<char, 256> table{};
  for (int b = 0; b < 256; ++b) table[static_cast<size_t>(b)] = (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '_';
  return table;
}();

// A name character becomes a name unit by sign extension.
inline WCHAR nameUnit(uint8_t stored) {
  return static_cast<WCHAR>(static_cast<int16_t>(static_cast<signed char>(kNameCharTable[stored])));
}

// One decoded entry. Its name stays in the index as stored (nameBytes coded
// bytes at nameOffset) and is decoded unit by unit with nameUnit when listed,
// so that the table stays small for indexes of tens of thousands of entries.
struct TexEntry {
  uint32_t nameOffset = 0;
  uint32_t nameBytes = 0;  // at most 62
  int32_t fileNumber = 0;
  uint32_t dataOffset = 0;
  int32_t leadWord = 0;
  uint32_t dataSize = 0;
};

using WideText = std::basic_string<WCHAR>;

// The handle of an opened index.
struct TexArchive {
  HeapBytes index;  // the whole index, read once in Open
  std::vector<TexEntry> entries;
  WideText dataDir;  // the index's folder, ending with its backslash

  // The stored name bytes of an entry (checked to lie in the index when decoded).
  const uint8_t* storedName(const TexEntry& e) const { return index.data() + e.nameOffset; }
};

enum class IndexVerdict { Ok, BadFormat };

// Tests the header of a whole index and decodes every entry into entries
// (the names' places in the index, not their text).
// BadFormat when the stamp, header value or entry count is refused, a name
// length is 63 or more, or an entry runs past the end of the bytes.
IndexVerdict decodeIndex(ByteView index, std::vector<TexEntry>& entries);

// Whether path ends in "\TEX.DAT", letters A-Z compared without case.
bool isTexIndexPath(const WCHAR* path, size_t length);

// "%sTEX%d.DAT" from dataDir and fileNumber into out, terminated; false, with
// nothing written past out's end, when the text and its terminator do not fit.
bool formatDataPath(const WideText& dataDir, int32_t fileNumber, WCHAR (&out)[MAX_PATH]);
