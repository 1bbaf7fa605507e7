// splitarchive: Open of the largest index that fits 1,000,000 bytes (bound:
// reading the index file), GetFileList of it (bound: a fresh entry block of
// the same size filled with memset), GetFile of a large member (bound:
// reading the same bytes into a fresh block behind the lead word), and a
// probe of how much the destination's alignment costs a large read.
#include <cstring>

#include "file_bounds.h"
#include "tex_writer.h"

namespace {

using namespace bench;

// Entries of 20 bytes and a one-letter name after the 24-byte header.
constexpr uint32_t kEntryBytes = 21;
// 999,976 / 21 rounds down to 47,617 entries, which makes an index of 24 + 47,617 * 21 = 999,981
// bytes; one entry more would give 1,000,002 and pass the limit.
constexpr uint32_t kLargestIndexEntries = (1000000 - 24) / kEntryBytes;

// Workloads hold this through a shared fixture, so the files' paths, the head bytes and the open
// handle stay alive as long as the lambdas that use them.
struct Archive {
  std::filesystem::path dir;
  std::u16string indexPath;  // as the plugin takes it
  Bytes head;                // the first 2048 bytes of the index
  std::shared_ptr<Handle> opened;
};

std::filesystem::path archiveDir(const std::string& name) {
  const auto dir = scratchDir() / name;
  std::filesystem::create_directories(dir);
  return dir;
}

// Writes the index and its data files into a scratch directory of their own, then opens the
// result. The name must tell fixtures with different contents apart, which is why callers put the
// entry count or member size in it.
Archive writeArchive(const std::string& name, const plughost::writers::TexIndex& index) {
  const plughost::writers::TexFiles files = plughost::writers::writeTex(index);
  Archive a;
  a.dir = archiveDir(name);
  writeScratch(name + "/TEX.DAT", files.index);
  for (const auto& [number, data] : files.dataFiles)
    writeScratch(name + "/" + plughost::writers::texDataFileName(number), data);
  a.indexPath = pluginPath(a.dir / "TEX.DAT");
  // A short index is passed whole: ten one-letter entries make only 24 + 10 * 21 = 234 bytes, and
  // without the min the range would run past the end.
  a.head.assign(files.index.begin(), files.index.begin() + std::min<size_t>(2048, files.index.size()));
  // Opened last, because the index and data files have to be on disk first.
  a.opened = openFile(plugin("splitarchive"), a.dir / "TEX.DAT");
  return a;
}

// n entries with one-letter names and no data.
plughost::writers::TexIndex smallEntries(uint32_t n) {
  plughost::writers::TexIndex index;
  index.members.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    // Names repeat after 26 entries (entry 26 is 'a' again), so only the position and the lead
    // word tell such entries apart.
    index.members[i].name = {static_cast<uint8_t>('a' + i % 26)};
    index.members[i].leadWord = static_cast<int32_t>(i);
  }
  return index;
}

Workload openWorkload(uint32_t n) {
  // Both lambdas share the archive, so its path and head bytes are prepared once and outside the
  // measured calls.
  auto a = std::make_shared<Archive>(writeArchive("open-" + std::to_string(n), smallEntries(n)));
  const Plugin& p = plugin("splitarchive");
  const uint64_t indexBytes = std::filesystem::file_size(a->dir / "TEX.DAT");
  Workload w;
  w.scale = n;
  w.bytes = indexBytes;
  w.plugin = [a, &p] {
    PluginHandle handle = nullptr;
    int32_t kind = -1;
    const ResultCode code =
        p.open(&handle, &kind, 0, asWide(a->indexPath), a->head.data(), static_cast<int32_t>(a->head.size()));
    expect(code == ResultCode::Ok, "splitarchive Open failed");
    // Closing belongs to the measured work, just as the bound below closes its file, and it keeps
    // handles from piling up over repeated runs.
    p.close(handle);
  };
  w.fresh = [a] {
    // The file is opened anew on each run, to match an Open that is given only a path and the head
    // bytes.
    ReadFileHandle file(a->indexPath);
    const uint32_t size = file.size();
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
    file.readAt(0, bytes.get(), size);
  };
  w.boundName = "reading the index file into a new buffer (open, size, read, close)";
  w.keep = a;
  return w;
}

struct ListFixture {
  Archive archive;
  uint32_t n = 0;
  std::unique_ptr<WarmBuffer> warm;
};

Workload listWorkload(uint32_t n) {
  auto fx = std::make_shared<ListFixture>();
  fx->archive = writeArchive("list-" + std::to_string(n), smallEntries(n));
  fx->n = n;
  // Widened to size_t before the multiplication, so the product is not computed in 32 bits.
  const size_t bytes = size_t{n} * sizeof(FileEntry);
  fx->warm = std::make_unique<WarmBuffer>(bytes);
  Workload w;
  w.scale = n;
  w.bytes = bytes;
  w.plugin = [fx] {
    ListCounts counts{};
    HGLOBAL extra = nullptr, entries = nullptr;
    const Handle& h = *fx->archive.opened;
    const ResultCode code = h.plugin->getFileList(h.handle, &counts, &extra, &entries);
    // A plugin gives its blocks away only when it answers Ok, so after a failure the two outputs
    // are ignored. They are wrapped before the check below so that both have an owner by then.
    Block e(code == ResultCode::Ok ? extra : nullptr), l(code == ResultCode::Ok ? entries : nullptr);
    expect(code == ResultCode::Ok, "splitarchive GetFileList failed");
  };
  w.verify = [fx] {
    ListCounts counts{};
    HGLOBAL extra = nullptr, entries = nullptr;
    const Handle& h = *fx->archive.opened;
    const ResultCode code = h.plugin->getFileList(h.handle, &counts, &extra, &entries);
    Block e(code == ResultCode::Ok ? extra : nullptr), l(code == ResultCode::Ok ? entries : nullptr);
    expect(code == ResultCode::Ok && counts.memberCount == static_cast<int32_t>(fx->n), "splitarchive list count");
    expect(l.size() == size_t{fx->n} * sizeof(FileEntry), "splitarchive entry block size");
    // Sampling every 997th entry checks 48 of the 47,617 in the largest list. As 997 leaves 9 when
    // divided by 26, the samples move through the alphabet (a, j, s, ...) instead of meeting one
    // letter again and again.
    for (uint32_t i = 0; i < fx->n; i += 997) {
      FileEntry entry;
      // Copied out of the raw bytes, so the check does not depend on how the block is aligned.
      std::memcpy(&entry, l.bytes().data() + size_t{i} * sizeof(FileEntry), sizeof entry);
      // These members have no data, so the size of 4 is the lead word alone.
      expect(entry.index == static_cast<int32_t>(i) && entry.name[0] == 'a' + i % 26 && entry.name[1] == 0 &&
                 entry.firstSize == 4,
             "splitarchive entry differs");
    }
  };
  // GetFileList hands back two blocks, so the bound allocates two as well. The memset writes the
  // whole entry block, which makes the cost of touching new memory part of the bound.
  w.fresh = [bytes] {
    Block extra = freshBlock(1);
    Block entries = freshBlock(bytes);
    std::memset(bytesOf(entries), 1, bytes);
  };
  // The same memset into a buffer that is kept between runs; the gap to the fresh bound is what
  // new memory costs.
  w.warm = [fx, bytes] { std::memset(fx->warm->data(), 1, bytes); };
  w.boundName = "memset of a fresh entry block of the same size (and the 1-byte block)";
  w.keep = fx;
  return w;
}

struct FileFixture {
  Archive archive;
  Bytes member;  // the lead word and the stored bytes, as the block holds them
  std::u16string dataPath;
  uint32_t dataOffset = 0;
  std::unique_ptr<WarmBuffer> warm;
};

// An archive of ten entries whose first member holds size bytes.
std::shared_ptr<FileFixture> largeMember(uint32_t size) {
  auto fx = std::make_shared<FileFixture>();
  plughost::writers::TexIndex index = smallEntries(10);
  index.members[0].data = noise(size, 21);
  index.members[0].leadWord = 0x12345678;
  // The nine small members come after the large one and leave its offset unchanged.
  for (uint32_t i = 1; i < 10; ++i) index.members[i].data = noise(16, i);
  fx->archive = writeArchive("file-" + std::to_string(size), index);
  // The lead word 0x12345678 in little-endian order, as it stands at the start of the delivered
  // block.
  fx->member = {0x78, 0x56, 0x34, 0x12};
  fx->member.insert(fx->member.end(), index.members[0].data.begin(), index.members[0].data.end());
  fx->dataPath = pluginPath(fx->archive.dir / plughost::writers::texDataFileName(0));
  // The first member's data starts right behind the lead bytes of data file 0, so the bounds can
  // read it without consulting the index.
  fx->dataOffset = index.dataFileLeadBytes;
  fx->warm = std::make_unique<WarmBuffer>(size_t{size} + 4);
  return fx;
}

Workload fileWorkload(uint32_t size) {
  auto fx = largeMember(size);
  Workload w;
  w.scale = size;
  w.bytes = size;
  w.plugin = [fx] {
    HGLOBAL member = nullptr;
    const Handle& h = *fx->archive.opened;
    const ResultCode code = h.plugin->getFile(h.handle, 1, 0, &member);
    Block block(code == ResultCode::Ok ? member : nullptr);
    expect(code == ResultCode::Ok, "splitarchive GetFile failed");
  };
  w.verify = [fx] {
    HGLOBAL member = nullptr;
    const Handle& h = *fx->archive.opened;
    const ResultCode code = h.plugin->getFile(h.handle, 1, 0, &member);
    Block block(code == ResultCode::Ok ? member : nullptr);
    // Compares the whole block, lead word included, with the bytes that were written.
    expect(code == ResultCode::Ok && block.copy() == fx->member, "splitarchive member differs");
  };
  w.fresh = [fx, size] {
    Block block = freshBlock(size_t{size} + 4);
    std::memcpy(bytesOf(block), fx->member.data(), 4);
    ReadFileHandle file(fx->dataPath);
    // The destination is 4 bytes into the block because the lead word comes first; alignmentProbe
    // measures what such an offset costs.
    file.readAt(fx->dataOffset, bytesOf(block) + 4, size);
  };
  // Still opens and reads the file on each run; only the allocation of the block is left out.
  w.warm = [fx, size] {
    std::memcpy(fx->warm->data(), fx->member.data(), 4);
    ReadFileHandle file(fx->dataPath);
    file.readAt(fx->dataOffset, fx->warm->data() + 4, size);
  };
  w.boundName = "the same bytes read into a fresh block behind the lead word (open, seek, read, close)";
  w.keep = fx;
  return w;
}

// A large read into a destination 4 bytes past a 64-byte boundary, against
// the same read into the boundary itself; as the third line, the read split
// so that all but its first 60 bytes land on the boundary.
Workload alignmentProbe(uint32_t size) {
  // Only the data file is used here. The three slots time plain reads of the same bytes, and the
  // plugin is not called.
  auto fx = largeMember(size);
  auto aligned = [](const Block& block) {
    const auto at = reinterpret_cast<uintptr_t>(bytesOf(block));
    // Steps up to the next multiple of 64. An address 16 past a boundary moves by 48; one already
    // on a boundary would move by 64, which the outer remainder turns into 0.
    return bytesOf(block) + ((64 - at % 64) % 64);
  };
  Workload w;
  w.scale = size;
  w.bytes = size;
  w.plugin = [fx, size, aligned] {
    // Aligning skips at most 63 bytes and the offset adds 4, so size + 67 bytes are the most
    // needed and 128 spare bytes suffice.
    Block block = freshBlock(size_t{size} + 128);
    ReadFileHandle file(fx->dataPath);
    file.readAt(fx->dataOffset, aligned(block) + 4, size);
  };
  w.fresh = [fx, size, aligned] {
    Block block = freshBlock(size_t{size} + 128);
    ReadFileHandle file(fx->dataPath);
    file.readAt(fx->dataOffset, aligned(block), size);
  };
  w.peer = [fx, size, aligned] {
    Block block = freshBlock(size_t{size} + 128);
    ReadFileHandle file(fx->dataPath);
    uint8_t* out = aligned(block) + 4;
    file.readAt(fx->dataOffset, out, 60);
    // Since 4 + 60 = 64, this read starts on a boundary. The size must be at least 60 or the
    // subtraction wraps; the smallest one registered is 4 MiB.
    file.readAt(fx->dataOffset + 60, out + 60, size - 60);
  };
  w.peerName = "split read";
  w.boundName = "time: read to 64-byte boundary + 4; fresh: to the boundary; peer: 60 bytes, then the rest aligned";
  w.keep = fx;
  return w;
}

}  // namespace

void registerSplitarchive() {
  // Gives 2,976, 11,904 and 47,617 entries. The lambdas capture n by value because the loop
  // variable does not outlive its pass.
  for (uint32_t n : {kLargestIndexEntries / 16, kLargestIndexEntries / 4, kLargestIndexEntries})
    add("splitarchive Open", std::to_string(n) + " entries", [n] { return openWorkload(n); });
  for (uint32_t n : {kLargestIndexEntries / 16, kLargestIndexEntries / 4, kLargestIndexEntries})
    add("splitarchive GetFileList", std::to_string(n) + " entries", [n] { return listWorkload(n); });
  for (uint32_t mib : {4u, 16u, 64u})
    add("splitarchive GetFile", mibLabel(uint64_t{mib} << 20), [mib] { return fileWorkload(mib << 20); });
  for (uint32_t mib : {4u, 16u, 64u})
    add("read at +4 vs 64-byte aligned", mibLabel(uint64_t{mib} << 20), [mib] { return alignmentProbe(mib << 20); });
}
