/*
 * Recognises an index path, turns index bytes into an entry table and builds the path of a
 * numbered data file. Decoding checks the header, then walks the entries in order, since each
 * start depends on the name length before it. Entries keep only their names' offsets, so the index
 * bytes must outlive them.
 */
#include "tex_index.h"

#include <utility>

#include "path_text.h"

bool isTexIndexPath(const WCHAR* path, size_t length) { return endsWithIgnoringCase(path, length, "\\TEX.DAT"); }

IndexVerdict decodeIndex(ByteView index, std::vector<TexEntry>& entries) {
  const uint8_t* stamp = index.at(0, 16);
  const auto headerValue = index.i32(16);
  const auto entryCount = index.i32(20);
  if (stamp == nullptr || !headerValue || !entryCount) return IndexVerdict::BadFormat;
  unsigned sum = 0;
  for (int i = 0; i < 16; ++i) sum += stamp[i];
  if ((sum & 0xFF) != 0x9D) return IndexVerdict::BadFormat;
  if (*headerValue < 10 || *headerValue > 99) return IndexVerdict::BadFormat;
  if (*entryCount < 10 || *entryCount > 65536) return IndexVerdict::BadFormat;
  // Every entry takes at least its fixed bytes: a count that cannot fit is
  // refused before the table is made.
  const uint64_t count = static_cast<uint64_t>(*entryCount);
  if (!index.has(kTexHeaderBytes, count * kTexEntryFixedBytes)) return IndexVerdict::BadFormat;

  // Filled apart from the caller's vector, which stays unchanged when a later entry is refused.
  std::vector<TexEntry> decoded(static_cast<size_t>(count));
  uint64_t at = kTexHeaderBytes;
  for (TexEntry& e : decoded) {
    const auto nameLength = index.i32(at);
    if (!nameLength || *nameLength >= kTexNameLimit) return IndexVerdict::BadFormat;
    const uint32_t nameBytes = *nameLength > 0 ? static_cast<uint32_t>(*nameLength) : 0;
    // This one check covers the name and the four fields, so the unchecked loads below stay in
    // bounds.
    const uint8_t* p = index.at(at + 4, uint64_t{nameBytes} + 16);
    if (p == nullptr) return IndexVerdict::BadFormat;
    e.nameOffset = static_cast<uint32_t>(at + 4);  // the index is at most 1,000,000 bytes
    e.nameBytes = nameBytes;
    p += nameBytes;
    e.fileNumber = static_cast<int32_t>(loadU32(p));
    e.dataOffset = loadU32(p + 4);
    e.leadWord = static_cast<int32_t>(loadU32(p + 8));
    e.dataSize = loadU32(p + 12);
    // A 5-byte name makes a 25-byte entry: the first, at 24, is followed by one at 49.
    at += 4 + uint64_t{nameBytes} + 16;
  }
  entries = std::move(decoded);
  return IndexVerdict::Ok;
}

bool formatDataPath(const WideText& dataDir, int32_t fileNumber, WCHAR (&out)[MAX_PATH]) {
  WCHAR number[12];  // "-2147483648" is the longest
  size_t digits = 0;
  // Widened first, because -2147483648 has no positive int32 counterpart.
  int64_t value = fileNumber;
  const bool negative = value < 0;
  if (negative) value = -value;
  // Digits come out lowest first, the sign last, and are copied backwards below; 0 still yields
  // one digit.
  do {
    number[digits++] = static_cast<WCHAR>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (negative) number[digits++] = '-';

  const size_t length = dataDir.size() + 3 + digits + 4;
  if (length >= MAX_PATH) return false;  // the terminator needs a unit too
  WCHAR* o = out;
  for (WCHAR c : dataDir) *o++ = c;
  for (char c : {'T', 'E', 'X'}) *o++ = static_cast<WCHAR>(c);
  while (digits > 0) *o++ = number[--digits];
  for (char c : {'.', 'D', 'A', 'T'}) *o++ = static_cast<WCHAR>(c);
  *o = 0;
  return true;
}
