// A test archive plugin that serves whatever member names and sizes a fixture
// asks for, so that the host's handling of hostile names, wrong sizes and
// broken members can be driven without any real archive format.
//
// File (extension "names"): "NAMES" then records of
//   u16 name units, the UTF-16LE units, u32 listed size, u32 data length, the data.
#include <cstring>
#include <memory>
#include <vector>

#include "entry.h"
#include "file_read.h"

namespace {

// Open parses the whole file into a list of members held in memory and hands that list out as the
// plugin handle. GetFileList and GetFile then answer from it without touching the file again, and
// Close frees it. The size a member is listed with and the bytes it is served with are stored
// apart, and nothing checks that they agree, so a fixture can make them differ.
struct NameMember {
  std::vector<WCHAR> name;
  uint32_t listedSize = 0;
  std::vector<uint8_t> data;
};

struct NameArchive {
  std::vector<NameMember> members;
};

// Case counts here: "a.names" passes, with its last six units compared from index 1, while
// "a.NAMES" does not.
bool endsWithNames(const WCHAR* path) {
  size_t n = 0;
  while (path[n] != 0) ++n;
  static const char suffix[] = ".names";
  const size_t s = sizeof suffix - 1;
  if (n < s) return false;
  for (size_t i = 0; i < s; ++i)
    if (path[n - s + i] != static_cast<WCHAR>(suffix[i])) return false;
  return true;
}

ResultCode openNames(PluginHandle* handleOut, int32_t* kindOut, int32_t mode, const WCHAR* path) {
  if (mode != 0 || path == nullptr || !endsWithNames(path)) return ResultCode::BadFormat;
  auto content = readWholeFile(path);
  if (!content) return ResultCode::Failed;
  const ByteView view = content->view();
  if (!view.has(0, 5) || std::memcmp(view.data(), "NAMES", 5) != 0) return ResultCode::BadFormat;
  // Every early return below frees the half-read archive; ownership leaves this pointer only once
  // all records have parsed.
  auto archive = std::make_unique<NameArchive>();
  uint64_t at = 5;
  // A file that ends right after the magic gives an archive of no members. A record with a
  // one-unit name and two data bytes has its length at 5, the unit at 7, the sizes at 9 and 13 and
  // its data at 17, so the next starts at 19.
  while (at < view.size()) {
    NameMember m;
    const auto units = view.u16(at);
    // GetFileList copies the name into its entry without a length check of its own, so this is the
    // bound that copy relies on.
    if (!units || *units >= kPathUnits) return ResultCode::BadFormat;
    at += 2;
    for (uint16_t i = 0; i < *units; ++i, at += 2) {
      const auto unit = view.u16(at);
      if (!unit) return ResultCode::BadFormat;
      m.name.push_back(static_cast<WCHAR>(*unit));
    }
    const auto listed = view.u32(at), length = view.u32(at + 4);
    if (!listed || !length) return ResultCode::BadFormat;
    at += 8;
    const auto data = view.sub(at, *length);
    if (!data) return ResultCode::BadFormat;
    m.listedSize = *listed;
    m.data.assign(data->data(), data->data() + data->size());
    at += *length;
    archive->members.push_back(std::move(m));
  }
  *kindOut = static_cast<int32_t>(ContentKind::Archive);
  *handleOut = archive.release();
  return ResultCode::Ok;
}

}  // namespace

ORVA_TEXT_ENTRIES(u"names", u"names 1.0 - test archive of named members")

ORVA_EXPORT ResultCode ORVA_CALL ORVA_ENTRY(Open)(PluginHandle* handleOut, int32_t* kindOut, int32_t mode,
                                                  const WCHAR* path, const uint8_t*, int32_t, void*) {
  return guardEntry([&] { return openNames(handleOut, kindOut, mode, path); });
}

ORVA_EXPORT ResultCode ORVA_CALL ORVA_ENTRY(GetFileList)(PluginHandle handle, ListCounts* counts, HGLOBAL* extraBlock,
                                                         HGLOBAL* entryBlock) {
  return guardEntry([&] {
    if (handle == nullptr) return ResultCode::NoHandle;
    const auto& members = static_cast<const NameArchive*>(handle)->members;
    GlobalBlock extra = GlobalBlock::allocate(1);
    GlobalBlock entries = GlobalBlock::allocate(members.size() * sizeof(FileEntry));
    for (size_t i = 0; i < members.size(); ++i) {
      // Zeroed first, so the units after a short name are 0 and terminate it.
      FileEntry e{};
      e.index = static_cast<int32_t>(i);
      std::memcpy(e.name, members[i].name.data(), members[i].name.size() * sizeof(WCHAR));
      e.firstSize = e.secondSize = members[i].listedSize;
      std::memcpy(entries.bytes() + i * sizeof(FileEntry), &e, sizeof e);
    }
    counts->memberCount = static_cast<int32_t>(members.size());
    counts->secondCount = 0;
    *extraBlock = extra.release();
    *entryBlock = entries.release();
    return ResultCode::Ok;
  });
}

ORVA_EXPORT ResultCode ORVA_CALL ORVA_ENTRY(GetFile)(PluginHandle handle, int32_t, int32_t index, HGLOBAL* memberBlock,
                                                     void*) {
  return guardEntry([&] {
    if (handle == nullptr) return ResultCode::NoHandle;
    const auto& members = static_cast<const NameArchive*>(handle)->members;
    // The cast turns a negative index into a huge one, -1 into 4294967295, so one comparison
    // refuses both ends.
    if (static_cast<uint32_t>(index) >= members.size()) return ResultCode::NoHandle;
    const auto& data = members[static_cast<size_t>(index)].data;
    GlobalBlock block = GlobalBlock::allocate(data.size());
    // An empty vector may give a null pointer, which memcpy must not be passed even for zero
    // bytes.
    if (!data.empty()) std::memcpy(block.bytes(), data.data(), data.size());
    *memberBlock = block.release();
    return ResultCode::Ok;
  });
}

ORVA_EXPORT ResultCode ORVA_CALL ORVA_ENTRY(Close)(PluginHandle handle) {
  return guardEntry([&] {
    if (handle == nullptr) return ResultCode::NoHandle;
    // The cast must name the type Open allocated, as deleting through an untyped handle would not
    // free the members.
    delete static_cast<NameArchive*>(handle);
    return ResultCode::Ok;
  });
}
