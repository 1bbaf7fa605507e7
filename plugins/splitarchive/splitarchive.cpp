// splitarchive: the TEX archive. Open reads and decodes the whole index; the
// list comes from memory, and each fetch opens the one data file it needs.
#include <cstring>
#include <memory>
#include <string>

#include "entry.h"
#include "entry_list.h"
#include "file_read.h"
#include "path_text.h"
#include "tex_index.h"

namespace {

constexpr size_t kDataDirCut = 7;  // "TEX.DAT": the folder keeps its backslash

ResultCode openIndex(PluginHandle* handleOut, int32_t* kindOut, int32_t mode, const WCHAR* path) {
  // Every mode but 0 fails: an index offered from memory is never looked at.
  // The other plugins read the mode their own ways (a bit, a value) on
  // purpose, and answer it with other codes.
  if (mode != static_cast<int32_t>(OpenMode::FromFile)) return ResultCode::Failed;
  const size_t length = textLength(path);
  if (!isTexIndexPath(path, length)) return ResultCode::BadFormat;
  if (length >= static_cast<size_t>(kPathUnits)) return ResultCode::Failed;  // cannot be opened under MAX_PATH

  auto archive = std::make_unique<TexArchive>();
  archive->dataDir.assign(path, length - kDataDirCut);
  WholeFile index = readWholeFileWithin(path, FILE_ATTRIBUTE_NORMAL, kTexIndexMinimum, kTexIndexMaximum);
  if (index.status == WholeRead::SizeRefused) return ResultCode::BadFormat;
  // A failed or short read is not judged as an index with zeros in it.
  if (index.status != WholeRead::Read) return ResultCode::Failed;

  if (decodeIndex(index.bytes.view(), archive->entries) != IndexVerdict::Ok) return ResultCode::BadFormat;
  archive->index = std::move(index.bytes);
  *kindOut = static_cast<int32_t>(ContentKind::Archive);
  *handleOut = archive.release();
  return ResultCode::Ok;
}

ResultCode listEntries(const TexArchive& archive, ListCounts* counts, HGLOBAL* extraBlock, HGLOBAL* entryBlock) {
  const uint32_t n = static_cast<uint32_t>(archive.entries.size());  // at most 65536
  EntryList list(n);
  for (uint32_t i = 0; i < n; ++i) {
    const TexEntry& e = archive.entries[i];
    const uint64_t blockSize = static_cast<uint32_t>(e.dataSize + 4u);  // added in 32 bits
    WCHAR* name = list.write(i, blockSize);
    const uint8_t* stored = archive.storedName(e);
    for (uint32_t k = 0; k < e.nameBytes; ++k) name[k] = nameUnit(stored[k]);  // the rest stays 0
  }
  return list.handOver(counts, extraBlock, entryBlock);
}

ResultCode fetchEntry(const TexArchive& archive, int32_t mode, int32_t index, HGLOBAL* memberBlock) {
  if (mode == 0) return ResultCode::Unsupported;  // a member is handed over in memory only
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
