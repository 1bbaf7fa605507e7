// splitarchive: the TEX archive. Open reads and decodes the whole index; the
// list comes from memory, and each fetch opens the one data file it needs.
#include <cstring>
#include <memory>
#include <string>

#include "entry.h"
#include "file_read.h"
#include "path_text.h"
#include "tex_index.h"

namespace {

constexpr size_t kDataDirCut = 7;  // "TEX.DAT": the folder keeps its backslash

ResultCode openIndex(PluginHandle* handleOut, int32_t* kindOut, int32_t mode, const WCHAR* path) {
  // An index offered from memory is never looked at.
  if (mode != static_cast<int32_t>(OpenMode::FromFile)) return ResultCode::Failed;
  const size_t length = textLength(path);
  if (!isTexIndexPath(path, length)) return ResultCode::BadFormat;
  if (length >= static_cast<size_t>(kPathUnits)) return ResultCode::Failed;  // cannot be opened under MAX_PATH

  auto archive = std::make_unique<TexArchive>();
  FileHandle file = openForReading(path, FILE_ATTRIBUTE_NORMAL);
  if (!file.valid()) return ResultCode::Failed;
  archive->dataDir.assign(path, length - kDataDirCut);
  DWORD high = 0;
  const DWORD low = GetFileSize(file.get(), &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return ResultCode::Failed;
  const uint64_t size = (uint64_t{high} << 32) | low;
  if (size < kTexIndexMinimum || size > kTexIndexMaximum) return ResultCode::BadFormat;

  HeapBytes index = HeapBytes::allocate(size);
  // A failed or short read is not judged as an index with zeros in it.
  const bool read = readExactly(file, index.data(), static_cast<uint32_t>(size));
  file.reset();
  if (!read) return ResultCode::Failed;

  if (decodeIndex(index.view(), archive->entries) != IndexVerdict::Ok) return ResultCode::BadFormat;
  archive->index = std::move(index);
  *kindOut = static_cast<int32_t>(ContentKind::Archive);
  *handleOut = archive.release();
  return ResultCode::Ok;
}

ResultCode listEntries(const TexArchive& archive, ListCounts* counts, HGLOBAL* extraBlock, HGLOBAL* entryBlock) {
  const size_t n = archive.entries.size();
  GlobalBlock extra = GlobalBlock::allocate(1);
  GlobalBlock list = GlobalBlock::allocate(uint64_t{n} * sizeof(FileEntry));
  uint8_t* out = list.bytes();
  for (size_t i = 0; i < n; ++i) {
    const TexEntry& e = archive.entries[i];
    // The block is zero-filled: the name's tail and auxText stay 0.
    const int32_t listedIndex = static_cast<int32_t>(i);
    std::memcpy(out + offsetof(FileEntry, index), &listedIndex, sizeof listedIndex);
    const uint8_t* stored = archive.storedName(e);
    WCHAR name[kTexNameUnits];
    for (uint32_t k = 0; k < e.nameBytes; ++k) name[k] = nameUnit(stored[k]);
    std::memcpy(out + offsetof(FileEntry, name), name, e.nameBytes * sizeof(WCHAR));
    const uint64_t blockSize = static_cast<uint32_t>(e.dataSize + 4u);  // added in 32 bits
    std::memcpy(out + offsetof(FileEntry, firstSize), &blockSize, sizeof blockSize);
    std::memcpy(out + offsetof(FileEntry, secondSize), &blockSize, sizeof blockSize);
    out += sizeof(FileEntry);
  }
  counts->memberCount = static_cast<int32_t>(n);
  counts->secondCount = 0;
  *extraBlock = extra.release();
  *entryBlock = list.release();
  return ResultCode::Ok;
}

ResultCode fetchEntry(const TexArchive& archive, int32_t mode, int32_t index, HGLOBAL* memberBlock) {
  if (mode == 0) return ResultCode::Unsupported;
  if (static_cast<uint32_t>(index) >= archive.entries.size()) return ResultCode::NoHandle;
  const TexEntry& e = archive.entries[static_cast<uint32_t>(index)];
  if (e.dataSize > kTexLargestDataSize) return ResultCode::Failed;  // its block size would wrap
  WCHAR dataPath[MAX_PATH];
  if (!formatDataPath(archive.dataDir, e.fileNumber, dataPath)) return ResultCode::NoHandle;

  GlobalBlock block = GlobalBlock::allocate(uint64_t{e.dataSize} + 4);
  std::memcpy(block.bytes(), &e.leadWord, sizeof e.leadWord);
  FileHandle file = openForReading(dataPath, FILE_ATTRIBUTE_NORMAL);
  if (!file.valid()) return ResultCode::NoHandle;
  // Bytes past the end of the data file stay 0; a failing seek or read is an error.
  if (!readAt(file, e.dataOffset, block.bytes() + 4, e.dataSize)) return ResultCode::Failed;
  file.reset();
  *memberBlock = block.release();
  return ResultCode::Ok;
}

}  // namespace

ORVA_TEXT_ENTRIES(kSplitarchiveExtensions, kSplitarchiveAbout)

ORVA_EXPORT ResultCode ORVA_CALL ORVA_ENTRY(Open)(PluginHandle* handleOut, int32_t* kindOut, int32_t mode,
                                                  const WCHAR* path, const uint8_t*, int32_t, void*) {
  return guardEntry([&] { return openIndex(handleOut, kindOut, mode, path); });
}

ORVA_EXPORT ResultCode ORVA_CALL ORVA_ENTRY(GetFileList)(PluginHandle handle, ListCounts* counts, HGLOBAL* extraBlock,
                                                         HGLOBAL* entryBlock) {
  return guardEntry([&] {
    if (handle == nullptr) return ResultCode::NoHandle;
    return listEntries(*static_cast<const TexArchive*>(handle), counts, extraBlock, entryBlock);
  });
}

ORVA_EXPORT ResultCode ORVA_CALL ORVA_ENTRY(GetFile)(PluginHandle handle, int32_t mode, int32_t index,
                                                     HGLOBAL* memberBlock, void*) {
  return guardEntry([&] {
    if (handle == nullptr) return ResultCode::NoHandle;
    return fetchEntry(*static_cast<const TexArchive*>(handle), mode, index, memberBlock);
  });
}

ORVA_EXPORT ResultCode ORVA_CALL ORVA_ENTRY(Close)(PluginHandle handle) {
  return guardEntry([&] {
    if (handle == nullptr) return ResultCode::NoHandle;
    delete static_cast<TexArchive*>(handle);
    return ResultCode::Ok;
  });
}
