// flatarchive: PACK archives (.bin). Open recognises the head and keeps the
// archive file open; GetFileList reads the directory with one positioned read
// and rebuilds the member table; GetFile reads one member straight into the
// block it hands out.
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "entry.h"
#include "entry_list.h"
#include "file_read.h"
#include "pack_format.h"

namespace {

inline constexpr uint32_t kMaxPosition = 0x7FFFFFFF;  // positions are signed 32-bit distances

// Reads up to length bytes at offset (readAt); an offset of 2^31 or more is
// refused, as positions are signed 32-bit distances in this format's reader.
std::optional<uint32_t> readFrom(const FileHandle& file, uint32_t offset, uint8_t* out, uint32_t length) {
  if (offset > kMaxPosition) return std::nullopt;
  return readAt(file, offset, out, length);
}

ResultCode openPack(PluginHandle* handleOut, int32_t* kindOut, int32_t mode, const WCHAR* path, const uint8_t* data,
                    int32_t size) {
  if (size < kPackHeaderBytes || data == nullptr) return ResultCode::BadFormat;
  const ByteView head(data, static_cast<size_t>(size));
  const auto entryCount = packEntryCount(head);
  if (!entryCount) return ResultCode::BadFormat;
  // Bit 0 set (FromMemory, whatever the other bits) is Unsupported: the
  // archive is always read from its file. The other plugins read the mode
  // their own ways (a value, zero or not) on purpose.
  if (mode & static_cast<int32_t>(OpenMode::FromMemory)) return ResultCode::Unsupported;

  auto pack = std::make_unique<PackHandle>();
  pack->archive = openForReading(path);
  if (!pack->archive.valid()) return ResultCode::Failed;
  pack->entryCount = static_cast<int32_t>(*entryCount);
  const auto layout = chooseLayout(head, *entryCount);
  if (!layout) return ResultCode::Failed;  // the owner closes the archive file
  pack->layout = *layout;

  *kindOut = static_cast<int32_t>(ContentKind::Archive);
  *handleOut = pack.release();
  return ResultCode::Ok;
}

ResultCode listPack(PackHandle& pack, ListCounts* counts, HGLOBAL* extraBlock, HGLOBAL* entryBlock) {
  const uint32_t count = static_cast<uint32_t>(pack.entryCount);
  const uint32_t stride = entryBytes(pack.layout);
  const uint32_t directoryBytes = count * stride;  // at most 65535 x 80
  pack.members.resize(count);
  if (count == 0) return ResultCode::Failed;       // the read would deliver no byte
  EntryList list(count);                           // the larger allocation first
  std::vector<uint8_t> directory(directoryBytes);  // zero-filled: what a short read leaves out stays 0
  const auto got = readFrom(pack.archive, kPackDirectoryOffset, directory.data(), directoryBytes);
  if (!got || *got == 0) return ResultCode::Failed;

  const ByteView dir(directory.data(), directory.size());
  const uint32_t nameBytes = nameAreaBytes(pack.layout);
  char name[kMaxNameArea + 1];
  for (uint32_t i = 0; i < count; ++i) {
    const ByteView entry = *dir.sub(uint64_t{i} * stride, stride);
    PackMember& member = pack.members[i];
    member.memberOffset = *entry.u32(nameBytes);
    member.memberSize = *entry.u32(nameBytes + 4);
    copyEntryName(*entry.sub(0, nameBytes), name);
    // The copy is at most 73 bytes, so its units always fit the 260 of name.
    MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, name, -1, list.write(i, member.memberSize), kPathUnits);
  }
  return list.handOver(counts, extraBlock, entryBlock);
}

ResultCode fetchPackMember(const PackHandle& pack, int32_t index, HGLOBAL* memberBlock) {
  const uint32_t i = static_cast<uint32_t>(index);
  if (i >= pack.members.size()) return ResultCode::NoHandle;
  const PackMember& member = pack.members[i];
  if (member.memberSize == 0) return ResultCode::Failed;  // the read would deliver no byte
  GlobalBlock block = GlobalBlock::allocate(member.memberSize);
  const auto got = readFrom(pack.archive, member.memberOffset, block.bytes(), member.memberSize);
  if (!got || *got == 0) return ResultCode::Failed;  // the owner frees the block
  // A short read is accepted: the rest of the zero-filled block stays 0.
  *memberBlock = block.release();
  return ResultCode::Ok;
}

}  // namespace

ORVA_TEXT_ENTRIES(kFlatarchiveExtensions, kFlatarchiveAbout)

ORVA_EXPORT ResultCode ORVA_CALL ORVA_ENTRY(Open)(PluginHandle* handleOut, int32_t* kindOut, int32_t mode,
                                                  const WCHAR* path, const uint8_t* data, int32_t size, void*) {
  return guardEntry([&] { return openPack(handleOut, kindOut, mode, path, data, size); });
}

ORVA_EXPORT ResultCode ORVA_CALL ORVA_ENTRY(GetFileList)(PluginHandle handle, ListCounts* counts, HGLOBAL* extraBlock,
                                                         HGLOBAL* entryBlock) {
  return guardEntry([&] {
    if (handle == nullptr) return ResultCode::NoHandle;
    return listPack(*static_cast<PackHandle*>(handle), counts, extraBlock, entryBlock);
  });
}

ORVA_EXPORT ResultCode ORVA_CALL ORVA_ENTRY(GetFile)(PluginHandle handle, int32_t, int32_t index, HGLOBAL* memberBlock,
                                                     void*) {
  return guardEntry([&] {
    if (handle == nullptr) return ResultCode::NoHandle;
    return fetchPackMember(*static_cast<const PackHandle*>(handle), index, memberBlock);
  });
}

ORVA_EXPORT ResultCode ORVA_CALL ORVA_ENTRY(Close)(PluginHandle handle) {
  return guardEntry([&] {
    if (handle == nullptr) return ResultCode::NoHandle;
    delete static_cast<PackHandle*>(handle);  // closes the archive file, frees the member table
    return ResultCode::Ok;
  });
}
