// flatarchive through its exports: the head and mode tests, the choice of the
// entry layout from the probe words in the head, listing with converted
// names, members read from the archive file, and the archive file held open
// exactly as long as the handle lives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "pack_writer.h"
#include "test_support.h"

namespace {

using plughost::writers::PackArchive;
using plughost::writers::PackLayout;
using plughost::writers::PackMember;

const Plugin& flat() { return plugin("flatarchive"); }

constexpr int32_t kArchive = static_cast<int32_t>(ContentKind::Archive);
PluginHandle const kUnsetHandle = reinterpret_cast<PluginHandle>(0x77);
HGLOBAL const kUnsetBlock = reinterpret_cast<HGLOBAL>(0x99);

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

PackMember member(std::string name, std::string data) { return PackMember{std::move(name), bytesOf(data), {}, {}}; }

PackArchive archiveOf(PackLayout layout, std::vector<PackMember> members) {
  PackArchive a;
  a.layout = layout;
  a.members = std::move(members);
  return a;
}

// A short archive of each layout whose members are easy to tell apart. The
// 80-byte form has a second name of 53 bytes: with short names only, its head
// would pass the 72-byte test.
PackArchive threeMembers(PackLayout layout = PackLayout::Entry72) {
  const std::string second = layout == PackLayout::Entry72 ? "two.bmp" : "two/" + std::string(45, '2') + ".bmp";
  return archiveOf(layout, {member("one.spr", "first"), member(second, "second!"), member("three", "3")});
}

// What a listing holds when the file's directory is read at one entry size:
// the names up to their first zero byte (ASCII only here) and the sizes.
struct Seen {
  std::u16string name;
  uint64_t size;
  bool operator==(const Seen&) const = default;
};
std::vector<Seen> directoryAt(const Bytes& file, PackLayout layout, size_t count) {
  std::vector<Seen> seen;
  const size_t area = plughost::writers::packNameBytes(layout);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = plughost::writers::packEntryOffset(layout, i);
    Seen s{u"", 0};
    for (size_t k = 0; k < area && at + k < file.size() && file[at + k] != 0; ++k)
      s.name += static_cast<char16_t>(file[at + k] == '\\' ? '_' : file[at + k]);
    for (int k = 0; k < 4; ++k)
      if (at + area + 4 + k < file.size()) s.size |= uint64_t{file[at + area + 4 + k]} << (8 * k);
    seen.push_back(s);
  }
  return seen;
}
std::vector<Seen> listed(const Listing& list) {
  std::vector<Seen> seen;
  for (const FileEntry& e : list.entries) seen.push_back({entryName(e), e.firstSize});
  return seen;
}

// The head is tested before the mode, and FromMemory is refused before any
// file is opened: the FromMemory cases name a path that does not exist, which
// would answer Failed if it were tried.
TEST(FlatarchiveOpen, HeaderAndModeCases) {
  TempDir dir;
  const Bytes good = plughost::writers::writePack(threeMembers());
  const auto file = dir.write("a.bin", good);
  const std::u16string present = pluginPath(file), missing = pluginPath(dir.path() / "missing.bin");
  auto patched = [&](size_t offset, Bytes patch) {
    Bytes b = good;
    std::copy(patch.begin(), patch.end(), b.begin() + static_cast<ptrdiff_t>(offset));
    return b;
  };
  struct Case {
    const char* what;
    Bytes head;
    int32_t size;  // -2: the head's own length
    int32_t mode;
    ResultCode expected;
  };
  const Case cases[] = {
      {"size 7", good, 7, 0, ResultCode::BadFormat},
      {"size 0", good, 0, 0, ResultCode::BadFormat},
      {"negative size", good, -1, 0, ResultCode::BadFormat},
      {"magic in lower case", patched(0, bytesOf("pack")), -2, 0, ResultCode::BadFormat},
      {"magic in lower case, FromMemory", patched(0, bytesOf("pack")), -2, 1, ResultCode::BadFormat},
      {"other magic, FromMemory", patched(0, bytesOf("PACL")), -2, 1, ResultCode::BadFormat},
      {"65536 entries", patched(4, {0x00, 0x00, 0x01, 0x00}), -2, 0, ResultCode::BadFormat},
      {"count FF FF FF FF", patched(4, {0xFF, 0xFF, 0xFF, 0xFF}), -2, 0, ResultCode::BadFormat},
      {"count with the top bit set", patched(4, {0x03, 0x00, 0x00, 0x80}), -2, 1, ResultCode::BadFormat},
      {"FromMemory", good, -2, 1, ResultCode::Unsupported},
      {"mode 3", good, -2, 3, ResultCode::Unsupported},
      {"mode -1", good, -2, -1, ResultCode::Unsupported},
      {"65535 entries pass the head test", patched(4, {0xFF, 0xFF, 0x00, 0x00}), -2, 1, ResultCode::Unsupported},
      {"the header alone, FromMemory", Bytes(good.begin(), good.begin() + 8), -2, 1, ResultCode::Unsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
#ifdef ORVA_HAS_WINAPI_TESTING
    const auto before = resourceCounts();
    WinapiFailNth(WinapiFaultCreateFile, 1);  // fires if the plugin tries to open any file
#endif
    PluginHandle handle = kUnsetHandle;
    int32_t kind = 55;
    const int32_t size = c.size == -2 ? static_cast<int32_t>(c.head.size()) : c.size;
    EXPECT_EQ(flat().open(&handle, &kind, c.mode, asWide(missing), c.head.data(), size), c.expected);
    EXPECT_EQ(handle, kUnsetHandle);
    EXPECT_EQ(kind, 55);
#ifdef ORVA_HAS_WINAPI_TESTING
    EXPECT_FALSE(WinapiFaultFired(WinapiFaultCreateFile)) << "no file is opened";
    WinapiResetFaults();
    EXPECT_EQ(*resourceCounts(), *before);
#endif
  }
  // Bit 0 clear is FromFile, whatever the other bits say.
  for (int32_t mode : {0, 2, -2}) {
    Opened opened = openMemory(flat(), present, good, mode);
    EXPECT_EQ(opened.code, ResultCode::Ok) << mode;
    EXPECT_EQ(opened.kind, kArchive) << mode;
  }
  const Bytes header(good.begin(), good.begin() + 8);
  EXPECT_EQ(openMemory(flat(), present, header, 0).code, ResultCode::Ok) << "8 bytes are a head";
}

TEST(FlatarchiveOpen, AFileThatCannotBeOpenedFails) {
  TempDir dir;
  const Bytes good = plughost::writers::writePack(threeMembers());
  PluginHandle handle = kUnsetHandle;
  int32_t kind = 55;
  for (const auto& path : {dir.path() / "missing.bin", dir.path()}) {
    const std::u16string p = pluginPath(path);
    EXPECT_EQ(flat().open(&handle, &kind, 0, asWide(p), good.data(), static_cast<int32_t>(good.size())),
              ResultCode::Failed);
    EXPECT_EQ(handle, kUnsetHandle);
    EXPECT_EQ(kind, 55);
  }
}

TEST(FlatarchiveOpen, NoEntriesOpensButCannotBeListed) {
  TempDir dir;
  const auto file = dir.write("empty.bin", plughost::writers::writePack(PackArchive{}));
  Opened opened = openFile(flat(), file);
  ASSERT_EQ(opened.code, ResultCode::Ok);
  EXPECT_EQ(opened.kind, kArchive);
  ListCounts counts{-3, -3};
  HGLOBAL extra = kUnsetBlock, entries = kUnsetBlock, block = kUnsetBlock;
  EXPECT_EQ(flat().getFileList(opened.handle, &counts, &extra, &entries), ResultCode::Failed);
  EXPECT_EQ(counts.memberCount, -3);
  EXPECT_EQ(counts.secondCount, -3);
  EXPECT_EQ(extra, kUnsetBlock);
  EXPECT_EQ(entries, kUnsetBlock);
  EXPECT_EQ(flat().getFile(opened.handle, 1, 0, &block), ResultCode::NoHandle);
}

// The layout comes from the head alone: the probe word (bytes 60 to 63) of
// each of the first eight entries, read at the 72-byte stride and then at the
// 80-byte stride, must be zero. Every case is a real file read with its head;
// the listing shows which stride the directory was read at.
TEST(FlatarchiveLayout, ProbeWords) {
  const Bytes filler(120, 0xAA);  // member bytes that are non-zero wherever a probe would land in them
  const std::string n52(52, 'b'), n53(53, 'b'), n60(60, 'c'), n61(61, 'd');
  auto with = [](PackArchive a, size_t i, std::optional<uint32_t> size) {
    a.members[i].size = size;
    return a;
  };
  auto filled = [&](PackArchive a) {
    a.members[0].data = filler;
    return a;
  };
  auto names = [](PackLayout layout, std::vector<std::string> ns) {
    PackArchive a;
    a.layout = layout;
    for (auto& n : ns) a.members.push_back(PackMember{n, bytesOf("data of " + n), {}, {}});
    return a;
  };
  const std::vector<std::string> eightShort = {"a", "b", "c", "d", "e", "f", "g", "h"};
  std::vector<std::string> longSeventh = eightShort;
  longSeventh[7] = n61;  // its probe word at the 72-byte stride is head bytes 572 to 575
  struct Case {
    const char* what;
    PackArchive archive;
    size_t headBytes;
    std::optional<PackLayout> read;  // nothing: Open answers Failed
  };
  const Case cases[] = {
      // With 3 entries the 72-byte test reads 68, 140, 212: the member bytes
      // behind the directory cover 284 and further, and are not read.
      {"3 entries, 72 bytes", filled(names(PackLayout::Entry72, {"x", "y", "z"})), 2048, PackLayout::Entry72},
      // The second name has 53 bytes, so head word 140 is not zero; the 80-byte
      // test reads 68, 148, 228 and not 308, which lies in the member bytes.
      {"3 entries, 80 bytes", filled(names(PackLayout::Entry80, {"x", n53, "z"})), 2048, PackLayout::Entry80},
      {"one entry, 80-byte file with a short name", names(PackLayout::Entry80, {n60}), 2048, PackLayout::Entry72},
      {"one entry with a 61-byte name, 72 bytes", names(PackLayout::Entry72, {n61}), 2048, std::nullopt},
      {"one entry with a 61-byte name, 80 bytes", names(PackLayout::Entry80, {n61}), 2048, std::nullopt},
      {"80-byte file, second name of 52 bytes", names(PackLayout::Entry80, {"a", n52}), 2048, PackLayout::Entry72},
      {"80-byte file, second name of 53 bytes", names(PackLayout::Entry80, {"a", n53}), 2048, PackLayout::Entry80},
      {"80-byte file, eight names of 60 bytes", names(PackLayout::Entry80, std::vector<std::string>(8, n60)), 2048,
       PackLayout::Entry80},
      // Entry 1's 61-byte name fails the 72-byte test; the 80-byte test then
      // reads entry 1's size at head offset 148.
      {"72-byte file, long second name", names(PackLayout::Entry72, {"a", n61}), 2048, std::nullopt},
      {"72-byte file, long second name of an empty member", with(names(PackLayout::Entry72, {"a", n61}), 1, 0), 2048,
       PackLayout::Entry80},
      {"72-byte file, long eighth name", names(PackLayout::Entry72, longSeventh), 2048, std::nullopt},
      // Bytes at or beyond the end of the head count as zero, the others as they are.
      {"long eighth name beyond the head", names(PackLayout::Entry72, longSeventh), 572, PackLayout::Entry72},
      {"long eighth name, one byte of its word in the head", names(PackLayout::Entry72, longSeventh), 573,
       std::nullopt},
      {"a head of the header alone", names(PackLayout::Entry72, {n61, n61}), 8, PackLayout::Entry72},
  };
  TempDir dir;
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = plughost::writers::writePack(c.archive);
    const auto file = dir.write("p" + std::to_string(k++) + ".bin", bytes);
    // A head of exactly that many bytes, so that a read beyond it is caught.
    const Bytes head(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(std::min(c.headBytes, bytes.size())));
    Opened opened = openMemory(flat(), pluginPath(file), head, 0);
    if (!c.read) {
      EXPECT_EQ(opened.code, ResultCode::Failed);
      continue;
    }
    ASSERT_EQ(opened.code, ResultCode::Ok);
    const Listing list = fetchList(opened);
    ASSERT_EQ(list.code, ResultCode::Ok);
    const size_t count = c.archive.members.size();
    const PackLayout other = *c.read == PackLayout::Entry72 ? PackLayout::Entry80 : PackLayout::Entry72;
    EXPECT_EQ(listed(list), directoryAt(bytes, *c.read, count));
    EXPECT_NE(listed(list), directoryAt(bytes, other, count)) << "the fixture tells the strides apart";
  }
}

std::string repeated(size_t n, char c) { return std::string(n, c); }

// Ten entries of each layout: names converted from their bytes, the ninth
// using its whole area up to the terminator and the tenth the whole area
// with no zero byte at all.
TEST(FlatarchiveList, NamesSizesAndBlocks) {
  TempDir dir;
  for (PackLayout layout : {PackLayout::Entry72, PackLayout::Entry80}) {
    const size_t area = plughost::writers::packNameBytes(layout);
    SCOPED_TRACE(area);
    struct Name {
      std::string bytes;
      std::u16string listed;
    };
    const Name names[] = {
        {"maps\\town\\inn.spr", u"maps_town_inn.spr"},
        {"maps/town/inn.bmp", u"maps/town/inn.bmp"},
        {"caf\xE9.bin", u"caf\u00E9.bin"},
        {"\x80 \xFF \x9F", u"\u20AC \u00FF \u0178"},
        {"\\", u"_"},
        {"", u""},
        {"a", u"a"},
        {repeated(60, 'q'), std::u16string(60, u'q')},
        {repeated(area - 1, 'L'), std::u16string(area - 1, u'L')},
        {repeated(area, 'W'), std::u16string(area, u'W')},
    };
    PackArchive archive;
    archive.layout = layout;
    for (size_t i = 0; i < std::size(names); ++i)
      archive.members.push_back(PackMember{names[i].bytes, bytesOf("member " + std::to_string(i)), {}, {}});
    const Bytes bytes = plughost::writers::writePack(archive);
    const auto file = dir.write(std::to_string(area) + ".bin", bytes);
    Opened opened = openFile(flat(), file);
    ASSERT_EQ(opened.code, ResultCode::Ok);
    const Listing list = fetchList(opened);
    ASSERT_EQ(list.code, ResultCode::Ok);
    EXPECT_EQ(list.counts.memberCount, 10);
    EXPECT_EQ(list.counts.secondCount, 0);
    EXPECT_EQ(list.extra, Bytes{0});
    ASSERT_EQ(list.entries.size(), 10u);
    for (size_t i = 0; i < 10; ++i) {
      const FileEntry& e = list.entries[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(e.index, static_cast<int32_t>(i));
      EXPECT_EQ(entryName(e), names[i].listed);
      for (size_t u = names[i].listed.size(); u < kPathUnits; ++u) ASSERT_EQ(e.name[u], 0) << "unit " << u;
      for (size_t u = 0; u < kPathUnits; ++u) ASSERT_EQ(e.auxText[u], 0) << "unit " << u;
      const Bytes data = archive.members[i].data;
      EXPECT_EQ(uint64_t{e.firstSize}, data.size());
      EXPECT_EQ(uint64_t{e.secondSize}, data.size());
      const Member m = fetchMember(opened, static_cast<int32_t>(i));
      ASSERT_EQ(m.code, ResultCode::Ok);
      EXPECT_EQ(m.bytes, data);
    }
  }
}

TEST(FlatarchiveList, TwoListingsAreEqualInNewBlocks) {
  TempDir dir;
  const auto file = dir.write("a.bin", plughost::writers::writePack(threeMembers(PackLayout::Entry80)));
  Opened opened = openFile(flat(), file);
  ASSERT_EQ(opened.code, ResultCode::Ok);
  ListCounts counts[2] = {};
  HGLOBAL extra[2] = {}, entries[2] = {};
  for (int k = 0; k < 2; ++k)
    ASSERT_EQ(flat().getFileList(opened.handle, &counts[k], &extra[k], &entries[k]), ResultCode::Ok);
  HostBlock e0(extra[0]), e1(extra[1]), l0(entries[0]), l1(entries[1]);
  EXPECT_NE(extra[0], extra[1]);
  EXPECT_NE(entries[0], entries[1]);
  EXPECT_EQ(counts[0].memberCount, 3);
  EXPECT_EQ(counts[1].memberCount, 3);
  EXPECT_EQ(e0.size(), 1u);
  EXPECT_EQ(l0.size(), 3 * sizeof(FileEntry));
  EXPECT_EQ(e0.copy(), e1.copy());
  EXPECT_EQ(l0.copy(), l1.copy());
  const Listing third = fetchList(opened);
  ASSERT_EQ(third.entries.size(), 3u);
  EXPECT_EQ(entryName(third.entries[1]), u"two/" + std::u16string(45, u'2') + u".bmp");
  EXPECT_EQ(std::memcmp(third.entries.data(), l0.bytes().data(), l0.size()), 0);
}

// The file ends inside the directory: the entries not read are listed empty,
// with size 0, and cannot be fetched. Member 0 lies inside the bytes that are
// there, at offset 0.
TEST(FlatarchiveList, DirectoryCutShortByTheEndOfTheFile) {
  TempDir dir;
  PackArchive a = archiveOf(PackLayout::Entry72, {PackMember{"head", {}, 0u, 8u}, member("second", "2"),
                                                  member("third-name", "3"), member("fourth", "4")});
  a.cutAt = plughost::writers::packEntryOffset(a.layout, 2) + 5;  // five bytes of the third entry's name
  const Bytes bytes = plughost::writers::writePack(a);
  Opened opened = openFile(flat(), dir.write("cut.bin", bytes));
  ASSERT_EQ(opened.code, ResultCode::Ok);
  const Listing list = fetchList(opened);
  ASSERT_EQ(list.code, ResultCode::Ok);
  EXPECT_EQ(list.counts.memberCount, 4);
  EXPECT_EQ(listed(list), (std::vector<Seen>{{u"head", 8}, {u"second", 1}, {u"third", 0}, {u"", 0}}));
  EXPECT_EQ(fetchMember(opened, 0).bytes, Bytes(bytes.begin(), bytes.begin() + 8));
  for (int32_t i : {1, 2, 3}) EXPECT_EQ(fetchMember(opened, i).code, ResultCode::Failed) << i;

  // A file that ends after its header: the directory read delivers no byte.
  a.cutAt = 8;
  Opened headerOnly = openFile(flat(), dir.write("header.bin", plughost::writers::writePack(a)));
  ASSERT_EQ(headerOnly.code, ResultCode::Ok);
  EXPECT_EQ(fetchList(headerOnly).code, ResultCode::Failed);
}

// The largest count: two entries are in the file, the other 65533 are listed
// empty from the zero-filled directory.
TEST(FlatarchiveList, LargestCountWithAShortFile) {
  TempDir dir;
  PackArchive a = archiveOf(PackLayout::Entry72, {member("x", "12"), member("y", "345")});
  a.entryCount = 0xFFFF;
  Opened opened = openFile(flat(), dir.write("big.bin", plughost::writers::writePack(a)));
  ASSERT_EQ(opened.code, ResultCode::Ok);
  const Listing list = fetchList(opened);
  ASSERT_EQ(list.code, ResultCode::Ok);
  EXPECT_EQ(list.counts.memberCount, 0xFFFF);
  ASSERT_EQ(list.entries.size(), 0xFFFFu);
  EXPECT_EQ(entryName(list.entries[1]), u"y");
  EXPECT_EQ(list.entries[0xFFFE].index, 0xFFFE);
  EXPECT_EQ(uint64_t{list.entries[0xFFFE].firstSize}, 0u);
  EXPECT_EQ(fetchMember(opened, 1).bytes, bytesOf("345"));
  EXPECT_EQ(fetchMember(opened, 0xFFFE).code, ResultCode::Failed);
  EXPECT_EQ(fetchMember(opened, 0xFFFF).code, ResultCode::NoHandle);
}

TEST(FlatarchiveGetFile, MembersAndTheirFailures) {
  TempDir dir;
  PackArchive a = archiveOf(PackLayout::Entry72, {
                                                     member("plain", "plain bytes"),
                                                     member("empty", ""),
                                                     PackMember{"far", {}, 1000000u, 4u},
                                                     PackMember{"at 2^31", {}, 0x80000000u, 4u},
                                                     PackMember{"at 2^31 - 1", {}, 0x7FFFFFFFu, 4u},
                                                     PackMember{"at FFFFFFFF", {}, 0xFFFFFFFFu, 4u},
                                                     PackMember{"tail", bytesOf("xyz"), {}, 10u},
                                                 });
  const Bytes bytes = plughost::writers::writePack(a);
  Opened opened = openFile(flat(), dir.write("m.bin", bytes));
  ASSERT_EQ(opened.code, ResultCode::Ok);

  HGLOBAL block = kUnsetBlock;
  EXPECT_EQ(flat().getFile(opened.handle, 1, 0, &block), ResultCode::NoHandle) << "nothing listed yet";
  EXPECT_EQ(block, kUnsetBlock);
  ASSERT_EQ(fetchList(opened).code, ResultCode::Ok);

  for (int32_t mode : {0, 1, 7, -1}) EXPECT_EQ(fetchMember(opened, 0, mode).bytes, bytesOf("plain bytes")) << mode;
  EXPECT_EQ(fetchMember(opened, 6, 0).bytes, (Bytes{'x', 'y', 'z', 0, 0, 0, 0, 0, 0, 0}))
      << "the part past the end of the file is zero";

  struct Case {
    int32_t index;
    ResultCode expected;
  };
  const Case failures[] = {
      {1, ResultCode::Failed},  // size 0: the read delivers no byte
      {2, ResultCode::Failed},  // past the end of the file
      {3, ResultCode::Failed},  // 2^31 cannot be reached
      {4, ResultCode::Failed},  // reached, but nothing there
      {5, ResultCode::Failed},           {7, ResultCode::NoHandle},         {-1, ResultCode::NoHandle},
      {INT32_MIN, ResultCode::NoHandle}, {INT32_MAX, ResultCode::NoHandle},
  };
  const auto before = resourceCounts();
  for (const Case& c : failures) {
    for (int32_t mode : {0, 1}) {
      HGLOBAL out = kUnsetBlock;
      EXPECT_EQ(flat().getFile(opened.handle, mode, c.index, &out), c.expected) << c.index;
      EXPECT_EQ(out, kUnsetBlock) << c.index;
    }
  }
  EXPECT_EQ(resourceCounts(), before) << "every block is freed again";
}

// Positions are signed 32-bit distances: a member at 2^31 is refused even when
// the file holds bytes there, and one just below it is read. The file is
// sparse beyond its directory.
TEST(FlatarchiveGetFile, OffsetsOfTwoGibibytesAndMore) {
  TempDir dir;
  const Bytes head = plughost::writers::writePack(archiveOf(
      PackLayout::Entry72, {PackMember{"below", {}, 0x7FFFFFFCu, 4u}, PackMember{"at 2^31", {}, 0x80000000u, 4u}}));
  const auto file = dir.write("far.bin", head);
  {
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(std::streamoff{0x7FFFFFFC});
    out.write("low!HIGH", 8);
    ASSERT_TRUE(out.good());
  }
  ASSERT_EQ(std::filesystem::file_size(file), 0x80000004u);
  Opened opened = openMemory(flat(), pluginPath(file), head, 0);  // the file is not read for its head
  ASSERT_EQ(opened.code, ResultCode::Ok);
  ASSERT_EQ(fetchList(opened).code, ResultCode::Ok);
  EXPECT_EQ(fetchMember(opened, 0).bytes, bytesOf("low!"));
  EXPECT_EQ(fetchMember(opened, 1).code, ResultCode::Failed);
}

// Natively the Win32 layer counts open files and live blocks, and can make a
// chosen call fail: every failure path releases what it took and writes no
// out argument.
TEST(FlatarchiveResources, FilesAndBlocksOnEveryPath) {
  const auto counts = resourceCounts();
  if (!counts) GTEST_SKIP() << "the Win32 layer's counts exist in the POSIX build only";
#ifdef ORVA_HAS_WINAPI_TESTING
  TempDir dir;
  const Bytes good = plughost::writers::writePack(threeMembers());
  const auto file = dir.write("a.bin", good);
  {
    Opened opened = openFile(flat(), file);
    ASSERT_EQ(opened.code, ResultCode::Ok);
    EXPECT_EQ(resourceCounts()->files, counts->files + 1) << "the archive stays open";
    Opened second = openFile(flat(), file);
    EXPECT_EQ(resourceCounts()->files, counts->files + 2) << "each handle has its own file";
    ASSERT_EQ(fetchList(opened).code, ResultCode::Ok);
    EXPECT_EQ(resourceCounts()->files, counts->files + 2);
  }
  EXPECT_EQ(*resourceCounts(), *counts) << "Close closes the archive";

  Bytes refused = plughost::writers::writePack(archiveOf(PackLayout::Entry72, {member(repeated(61, 'n'), "x")}));
  EXPECT_EQ(openMemory(flat(), pluginPath(dir.write("r.bin", refused)), refused, 0).code, ResultCode::Failed);
  EXPECT_EQ(*resourceCounts(), *counts) << "a refused layout closes the archive";

  WinapiFailNth(WinapiFaultCreateFile, 1);
  EXPECT_EQ(openFile(flat(), file).code, ResultCode::Failed);
  WinapiResetFaults();

  struct Fault {
    const char* what;
    WinapiFault kind;
    long n;
  };
  const Fault listFaults[] = {
      {"directory position", WinapiFaultSetFilePointer, 1},
      {"directory read", WinapiFaultReadFile, 1},
      {"extra block", WinapiFaultGlobalAlloc, 1},
      {"entry block", WinapiFaultGlobalAlloc, 2},
  };
  for (const Fault& f : listFaults) {
    SCOPED_TRACE(f.what);
    Opened opened = openFile(flat(), file);
    ASSERT_EQ(opened.code, ResultCode::Ok);
    ListCounts listCounts{-3, -3};
    HGLOBAL extra = kUnsetBlock, entries = kUnsetBlock;
    WinapiFailNth(f.kind, f.n);
    EXPECT_EQ(flat().getFileList(opened.handle, &listCounts, &extra, &entries), ResultCode::Failed);
    EXPECT_TRUE(WinapiFaultFired(f.kind));
    WinapiResetFaults();
    EXPECT_EQ(listCounts.memberCount, -3);
    EXPECT_EQ(extra, kUnsetBlock);
    EXPECT_EQ(entries, kUnsetBlock);
    EXPECT_EQ(resourceCounts()->blocks, counts->blocks);
    // A first listing that failed leaves empty records behind: they cannot be fetched.
    EXPECT_EQ(fetchMember(opened, 0).code, ResultCode::Failed);
    ASSERT_EQ(fetchList(opened).code, ResultCode::Ok) << "the next listing works";
    EXPECT_EQ(fetchMember(opened, 1).bytes, bytesOf("second!"));
  }

  const Fault fetchFaults[] = {
      {"member block", WinapiFaultGlobalAlloc, 1},
      {"member position", WinapiFaultSetFilePointer, 1},
      {"member read", WinapiFaultReadFile, 1},
  };
  Opened opened = openFile(flat(), file);
  ASSERT_EQ(fetchList(opened).code, ResultCode::Ok);
  for (const Fault& f : fetchFaults) {
    SCOPED_TRACE(f.what);
    HGLOBAL block = kUnsetBlock;
    WinapiFailNth(f.kind, f.n);
    EXPECT_EQ(flat().getFile(opened.handle, 1, 0, &block), ResultCode::Failed);
    EXPECT_TRUE(WinapiFaultFired(f.kind));
    WinapiResetFaults();
    EXPECT_EQ(block, kUnsetBlock);
    EXPECT_EQ(resourceCounts()->blocks, counts->blocks);
  }
  // A listing that fails after a good one keeps the members of the good one.
  WinapiFailNth(WinapiFaultReadFile, 1);
  EXPECT_EQ(fetchList(opened).code, ResultCode::Failed);
  WinapiResetFaults();
  EXPECT_EQ(fetchMember(opened, 2).bytes, bytesOf("3"));
#endif
}

#ifdef _WIN32
// Against the real sharing rules: while a handle lives the archive is open for
// reading and shared for reading only, so nobody can open it for writing.
bool openableForWriting(const std::filesystem::path& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

bool openableForReading(const std::filesystem::path& path) {
  HANDLE h =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

TEST(FlatarchiveSharing, ArchiveIsLockedForWritingWhileOpen) {
  TempDir dir;
  const auto file = dir.write("a.bin", plughost::writers::writePack(threeMembers()));
  ASSERT_TRUE(openableForWriting(file));
  {
    Opened opened = openFile(flat(), file);
    ASSERT_EQ(opened.code, ResultCode::Ok);
    EXPECT_FALSE(openableForWriting(file));
    EXPECT_TRUE(openableForReading(file));
    ASSERT_EQ(fetchList(opened).code, ResultCode::Ok);
    EXPECT_EQ(fetchMember(opened, 0).bytes, bytesOf("first"));
    EXPECT_FALSE(openableForWriting(file));
    EXPECT_FALSE(DeleteFileW(file.c_str()));
  }
  EXPECT_TRUE(openableForWriting(file)) << "after Close";
  EXPECT_TRUE(DeleteFileW(file.c_str())) << "after Close";

  const auto refused = dir.write(
      "r.bin", plughost::writers::writePack(archiveOf(PackLayout::Entry72, {member(repeated(61, 'n'), "x")})));
  EXPECT_EQ(openFile(flat(), refused).code, ResultCode::Failed);
  EXPECT_TRUE(openableForWriting(refused)) << "after a refused Open";
  EXPECT_TRUE(std::filesystem::remove(refused));
}
#endif

// Every length of head, and archives whose directory bytes are noise: each
// is answered with a code, never a read outside a buffer.
TEST(FlatarchiveMalformed, CutHeadsAndNoisyDirectories) {
  TempDir dir;
  const Bytes good = plughost::writers::writePack(threeMembers(PackLayout::Entry80));
  const auto file = dir.write("a.bin", good);
  for (size_t length = 0; length <= good.size(); ++length) {
    Opened opened = openFile(flat(), file, 0, length);
    const ResultCode expected = length < 8 ? ResultCode::BadFormat : ResultCode::Ok;
    ASSERT_EQ(opened.code, expected) << length;
  }

  std::mt19937 random(5);
  for (int round = 0; round < 40; ++round) {
    const PackLayout layout = round % 2 ? PackLayout::Entry80 : PackLayout::Entry72;
    const size_t n = 1 + random() % 12;
    Bytes bytes = plughost::writers::writePack(archiveOf(layout, std::vector<PackMember>(n, member("m", "data"))));
    for (size_t i = 8; i < bytes.size(); ++i) bytes[i] = random() % 3 ? static_cast<uint8_t>(random()) : 0;
    // Probe words of zero at the writer's stride, so that the archive opens;
    // offsets and sizes around the end of the file.
    for (size_t i = 0; i < n; ++i) {
      const size_t entry = plughost::writers::packEntryOffset(layout, i),
                   area = plughost::writers::packNameBytes(layout);
      if (i < 8) plughost::writers::setU32(bytes, entry + 60, 0);
      plughost::writers::setU32(bytes, entry + area, static_cast<uint32_t>(random() % (bytes.size() + 16)));
      plughost::writers::setU32(bytes, entry + area + 4, static_cast<uint32_t>(random() % 64));
    }
    const auto path = dir.write("noise" + std::to_string(round) + ".bin", bytes);
    Opened opened = openFile(flat(), path);
    ASSERT_EQ(opened.code, ResultCode::Ok) << round;
    const Listing list = fetchList(opened);
    ASSERT_EQ(list.code, ResultCode::Ok) << round;
    for (int32_t i = 0; i < list.counts.memberCount; ++i) {
      if (list.entries[i].firstSize > 4096) continue;  // noise sizes ask for blocks of up to 4 GiB
      const Member m = fetchMember(opened, i);
      if (m.code == ResultCode::Ok)
        EXPECT_EQ(m.bytes.size(), uint64_t{list.entries[i].firstSize});
      else
        EXPECT_EQ(m.code, ResultCode::Failed);
    }
  }
}

}  // namespace
