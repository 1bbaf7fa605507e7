// flatarchive: GetFileList of up to 65535 entries (bound: reading the
// directory and memset of a fresh entry block of the same size) and GetFile
// of a large member (bound: reading the same bytes from the open archive into
// a fresh block).
#include <cstring>

#include "file_bounds.h"
#include "pack_writer.h"

namespace {

using namespace bench;

// writeArchive fills the part both workloads need; member and memberOffset are set only for
// GetFile, and warm is sized by each workload for its own output.
struct Fixture {
  std::u16string path;
  std::shared_ptr<Handle> opened;
  std::unique_ptr<ReadFileHandle> file;  // the bound's own open archive
  uint32_t directoryBytes = 0;
  uint32_t n = 0;
  Bytes member;  // GetFile: the member's bytes
  uint32_t memberOffset = 0;
  std::unique_ptr<WarmBuffer> warm;
};

void listOnce(const Handle& h) {
  ListCounts counts{};
  HGLOBAL extra = nullptr, entries = nullptr;
  const ResultCode code = h.plugin->getFileList(h.handle, &counts, &extra, &entries);
  // After a failure the handles are replaced by null, so nothing the plugin may have left in them
  // is freed. The owners exist before expect can throw.
  Block e(code == ResultCode::Ok ? extra : nullptr), l(code == ResultCode::Ok ? entries : nullptr);
  expect(code == ResultCode::Ok, "flatarchive GetFileList failed");
}

// The archive is opened twice, once by the plugin and once for the bounds, so the bounds' seeks do
// not move the file position the plugin's handle uses.
std::shared_ptr<Fixture> writeArchive(const std::string& name, const plughost::writers::PackArchive& archive) {
  auto fx = std::make_shared<Fixture>();
  const auto file = writeScratch(name, plughost::writers::writePack(archive));
  fx->path = pluginPath(file);
  fx->opened = openFile(plugin("flatarchive"), file);
  fx->file = std::make_unique<ReadFileHandle>(fx->path);
  fx->n = static_cast<uint32_t>(archive.members.size());
  // Follows the archive's layout, since the entry size depends on it. The bounds read this many
  // bytes and fileWorkload computes its member offset from it.
  fx->directoryBytes = static_cast<uint32_t>(fx->n * plughost::writers::packEntryBytes(archive.layout));
  return fx;
}

// Names of the form "art\0001234.spr": a folder and a short file name.
std::string memberName(uint32_t i) {
  char buf[32];
  // Number 1234 gives art\234\01234.spr. The last part keeps the whole number, so names stay
  // distinct though folders repeat every 1000. With five digits a name has 17 characters, well
  // inside buf.
  std::snprintf(buf, sizeof buf, "art\\%03u\\%05u.spr", i % 1000, i);
  return buf;
}

Workload listWorkload(uint32_t n) {
  plughost::writers::PackArchive archive;
  archive.members.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    archive.members[i].name = memberName(i);
    // One byte a member keeps the archive small, so the directory dominates, and it is the size
    // verify expects in firstSize.
    archive.members[i].data = {static_cast<uint8_t>(i)};
  }
  auto fx = writeArchive("list-" + std::to_string(n) + ".bin", archive);
  const size_t bytes = size_t{n} * sizeof(FileEntry);
  fx->warm = std::make_unique<WarmBuffer>(bytes);
  Workload w;
  w.scale = n;
  w.bytes = bytes;
  w.plugin = [fx] { listOnce(*fx->opened); };
  w.verify = [fx] {
    ListCounts counts{};
    HGLOBAL extra = nullptr, entries = nullptr;
    const Handle& h = *fx->opened;
    const ResultCode code = h.plugin->getFileList(h.handle, &counts, &extra, &entries);
    Block e(code == ResultCode::Ok ? extra : nullptr), l(code == ResultCode::Ok ? entries : nullptr);
    expect(code == ResultCode::Ok && counts.memberCount == static_cast<int32_t>(fx->n), "flatarchive list count");
    // Checks a sample spread over the list instead of every entry: 5 of 4096 entries (0, 997,
    // 1994, 2991, 3988) and 66 of 65535.
    for (uint32_t i = 0; i < fx->n; i += 997) {
      FileEntry entry;
      // Copied into a real FileEntry, so the fields are not read through a cast pointer into raw
      // bytes.
      std::memcpy(&entry, l.bytes().data() + size_t{i} * sizeof(FileEntry), sizeof entry);
      std::string expected = memberName(i);
      // The plugin lists a member under its path with backslashes turned into underscores: entry
      // 997 is stored as art\997\00997.spr and must come back as art_997_00997.spr.
      for (char& c : expected)
        if (c == '\\') c = '_';
      const std::u16string listed(reinterpret_cast<const char16_t*>(entry.name));
      expect(entry.index == static_cast<int32_t>(i) && listed == utf8ToUtf16(expected) && entry.firstSize == 1,
             "flatarchive entry differs");
    }
  };
  w.fresh = [fx, bytes] {
    // new without parentheses leaves the bytes unset, so the bound does not pay for clearing a
    // buffer the read fills anyway.
    std::unique_ptr<uint8_t[]> directory(new uint8_t[fx->directoryBytes]);
    // The directory starts at byte 8 of the archive; the member offset in fileWorkload counts from
    // the same place.
    fx->file->readAt(8, directory.get(), fx->directoryBytes);
    // GetFileList hands out two blocks, so the bound allocates a second, tiny one as well.
    Block extra = freshBlock(1);
    Block entries = freshBlock(bytes);
    std::memset(bytesOf(entries), 1, bytes);
  };
  w.warm = [fx, bytes] {
    std::unique_ptr<uint8_t[]> directory(new uint8_t[fx->directoryBytes]);
    fx->file->readAt(8, directory.get(), fx->directoryBytes);
    std::memset(fx->warm->data(), 1, bytes);
  };
  w.boundName = "reading the directory, memset of a fresh entry block of the same size";
  w.keep = fx;
  return w;
}

// Only member 3 has the measured size; the other nine are 16 bytes each. Each member's noise has
// its own seed, so a wrong member would not pass verify.
Workload fileWorkload(uint32_t size) {
  plughost::writers::PackArchive archive;
  archive.members.resize(10);
  for (uint32_t i = 0; i < 10; ++i) {
    archive.members[i].name = memberName(i);
    archive.members[i].data = noise(i == 3 ? size : 16, i);
  }
  auto fx = writeArchive("file-" + std::to_string(size) + ".bin", archive);
  fx->member = archive.members[3].data;
  // Member data follows the directory in order, so member 3 starts after the 8 bytes, the
  // directory and three members of 16 bytes: 8 + directoryBytes + 48.
  fx->memberOffset = static_cast<uint32_t>(8 + fx->directoryBytes);
  for (uint32_t i = 0; i < 3; ++i) fx->memberOffset += static_cast<uint32_t>(archive.members[i].data.size());
  listOnce(*fx->opened);  // GetFile finds its members through the last listing
  fx->warm = std::make_unique<WarmBuffer>(size);
  Workload w;
  w.scale = size;
  w.bytes = size;
  w.plugin = [fx] {
    HGLOBAL member = nullptr;
    const Handle& h = *fx->opened;
    // The 3 must stay the index of the member that got the large size above, the one fx->member
    // and fx->memberOffset describe.
    const ResultCode code = h.plugin->getFile(h.handle, 1, 3, &member);
    Block block(code == ResultCode::Ok ? member : nullptr);
    expect(code == ResultCode::Ok, "flatarchive GetFile failed");
  };
  w.verify = [fx] {
    HGLOBAL member = nullptr;
    const Handle& h = *fx->opened;
    const ResultCode code = h.plugin->getFile(h.handle, 1, 3, &member);
    Block block(code == ResultCode::Ok ? member : nullptr);
    expect(code == ResultCode::Ok && block.copy() == fx->member, "flatarchive member differs");
  };
  w.fresh = [fx, size] {
    Block block = freshBlock(size);
    fx->file->readAt(fx->memberOffset, bytesOf(block), size);
  };
  // readAt positions the file on each call, so repeated runs read the same member and do not carry
  // on from where the last one ended.
  w.warm = [fx, size] { fx->file->readAt(fx->memberOffset, fx->warm->data(), size); };
  w.boundName = "the same bytes read from the open archive into a fresh block (seek, read)";
  w.keep = fx;
  return w;
}

}  // namespace

// The largest member is 64 << 20 = 67108864 bytes, which still fits the 32-bit size that
// fileWorkload takes.
void registerFlatarchive() {
  for (uint32_t n : {4096u, 16384u, 65535u})
    add("flatarchive GetFileList", std::to_string(n) + " entries", [n] { return listWorkload(n); });
  for (uint32_t mib : {4u, 16u, 64u})
    add("flatarchive GetFile", mibLabel(uint64_t{mib} << 20), [mib] { return fileWorkload(mib << 20); });
}
