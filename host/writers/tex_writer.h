// Writes TEX archives: the index TEX.DAT (a 16-byte stamp, the header value,
// the entry count and the entries with their coded names) and the numbered
// data files TEX<n>.DAT that hold the members' bytes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "byte_writer.h"

namespace plughost::writers {

struct TexMember {
  Bytes name;  // the name bytes as stored (printable ASCII reads back as itself)
  int32_t fileNumber = 0;
  int32_t leadWord = 0;
  Bytes data;                          // appended to its data file; dataOffset and dataSize say where
  std::optional<int32_t> nameLength;   // a length field that differs from name.size()
  std::optional<uint32_t> dataOffset;  // an offset that differs from where data was put
  std::optional<uint32_t> dataSize;    // a size that differs from data.size()
};

struct TexIndex {
  std::array<uint8_t, 16> stamp;  // texStamp(0x9D) unless set
  int32_t headerValue = 42;
  std::optional<int32_t> entryCount;  // a count that differs from members.size()
  std::vector<TexMember> members;
  size_t paddedSize = 80000;  // zeros after the entries up to this size, when they end before it
  uint8_t dataFileLead = 0xEE;
  uint32_t dataFileLeadBytes = 5;  // filler at the start of every data file, before its first member

  TexIndex();
};

struct TexFiles {
  Bytes index;                         // TEX.DAT
  std::map<int32_t, Bytes> dataFiles;  // by fileNumber
};

// 16 stamp bytes whose sum is exactly sum (at most 16 * 255).
std::array<uint8_t, 16> texStamp(unsigned sum);
Bytes texName(std::string_view text);
// "TEX<n>.DAT", the name of the data file that holds fileNumber n's members.
std::string texDataFileName(int32_t fileNumber);
TexFiles writeTex(const TexIndex& archive);

}  // namespace plughost::writers
