// splitarchive through its exports: recognising and checking a TEX index,
// decoding its entries, listing them, and fetching members from the numbered
// data files beside the index.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>

#include "test_support.h"
#include "tex_writer.h"

namespace {

namespace fs = std::filesystem;
using plughost::writers::TexFiles;
using plughost::writers::TexIndex;
using plughost::writers::TexMember;

const Plugin& tex() { return plugin("splitarchive"); }
const Bytes kNoHead;
const PluginHandle kHandleSentinel = reinterpret_cast<PluginHandle>(0x5151);
const HGLOBAL kBlockSentinel = reinterpret_cast<HGLOBAL>(0x6262);
constexpr int32_t kArchive = static_cast<int32_t>(ContentKind::Archive);

Bytes memberData(size_t seed, size_t length) {
  Bytes b(length);
  for (size_t k = 0; k < length; ++k) b[k] = static_cast<uint8_t>(seed * 31 + k * 7 + 1);
  return b;
}

// count members "member<i>.dtx", alternately in data files 1 and 2.
TexIndex sampleIndex(size_t count = 12) {
  TexIndex t;
  for (size_t i = 0; i < count; ++i) {
    TexMember m;
    m.name = plughost::writers::texName("member" + std::to_string(i) + ".dtx");
    m.fileNumber = 1 + static_cast<int32_t>(i % 2);
    m.leadWord = static_cast<int32_t>(0xA0000000u + i);
    m.data = memberData(i, 10 + 3 * i);
    t.members.push_back(m);
  }
  return t;
}

// The block GetFile hands out: the lead word, then the stored bytes.
Bytes memberBlock(int32_t leadWord, const Bytes& data) {
  Bytes b;
  plughost::writers::putI32(b, leadWord);
  plughost::writers::putBytes(b, data);
  return b;
}

// Writes the index as indexName and its data files into the folder sub.
fs::path writeArchive(const TempDir& dir, const TexFiles& files, const std::string& sub = "a",
                      const std::string& indexName = "TEX.DAT") {
  for (const auto& [number, bytes] : files.dataFiles)
    dir.write(sub + "/" + plughost::writers::texDataFileName(number), bytes);
  return dir.write(sub + "/" + indexName, files.index).make_preferred();
}

Opened openIndex(const fs::path& path, int32_t mode = 0) { return openFile(tex(), path, mode); }

// Open with sentinels in both out arguments: Ok stores the handle and
// Archive, any other answer leaves both as they were.
ResultCode openTextVerdict(const std::u16string& path, int32_t mode = 0) {
  PluginHandle handle = kHandleSentinel;
  int32_t kind = 77;
  const ResultCode code = tex().open(&handle, &kind, mode, asWide(path), nullptr, 0);
  if (code == ResultCode::Ok) {
    EXPECT_EQ(kind, kArchive);
    EXPECT_EQ(tex().close(handle), ResultCode::Ok);
  } else {
    EXPECT_EQ(handle, kHandleSentinel);
    EXPECT_EQ(kind, 77);
  }
  return code;
}

ResultCode openVerdict(const fs::path& path, int32_t mode = 0) { return openTextVerdict(pluginPath(path), mode); }

// GetFile through the export: a failure leaves the out argument as it was.
ResultCode fetchVerdict(const Opened& opened, int32_t index, int32_t mode = 1) {
  HGLOBAL block = kBlockSentinel;
  const ResultCode code = tex().getFile(opened.handle, mode, index, &block);
  if (code == ResultCode::Ok) {
    HostBlock taken(block);
  } else {
    EXPECT_EQ(block, kBlockSentinel);
  }
  return code;
}

TEST(SplitarchiveOpen, ModeIsTestedBeforeAnythingElse) {
  TempDir dir;
  const auto index = writeArchive(dir, plughost::writers::writeTex(sampleIndex()));
  EXPECT_EQ(openVerdict(index, 0), ResultCode::Ok);
  for (int32_t mode : {1, 2, 3, -1, 0x100, INT32_MIN}) {
    EXPECT_EQ(openVerdict(index, mode), ResultCode::Failed) << mode;
    EXPECT_EQ(openTextVerdict(u"\\x\\not-an-index.bin", mode), ResultCode::Failed) << mode;
  }
  PluginHandle handle = kHandleSentinel;
  EXPECT_EQ(tex().open(&handle, nullptr, 1, nullptr, nullptr, 0), ResultCode::Failed) << "not even the path is read";
  EXPECT_EQ(handle, kHandleSentinel);
}

// The name must end in "\TEX.DAT", A-Z in any case; everything else exactly.
TEST(SplitarchiveOpen, PathEndings) {
  const TexFiles files = plughost::writers::writeTex(sampleIndex());
  struct Case {
    const char* onDisk;   // written in its own folder; null: nothing written
    std::u16string tail;  // appended to that folder's path
    ResultCode expected;
  };
  const Case cases[] = {
      {"TEX.DAT", u"\\TEX.DAT", ResultCode::Ok},
      {"tex.dat", u"\\tex.dat", ResultCode::Ok},
      {"Tex.Dat", u"\\Tex.Dat", ResultCode::Ok},
      {"TEX.DAT.bak", u"\\TEX.DAT.bak", ResultCode::BadFormat},
      {"XTEX.DAT", u"\\XTEX.DAT", ResultCode::BadFormat},
      {"TEX.DAT", u"/TEX.DAT", ResultCode::BadFormat},  // a forward slash in front of the name
      {nullptr, u"|TEX.DAT", ResultCode::BadFormat},
      {nullptr,
       u"\\TEX\x000E"
       u"DAT",
       ResultCode::BadFormat},
      {nullptr, u"\\TEX.DA", ResultCode::BadFormat},
      {nullptr, u"\\T\u00C9X.DAT", ResultCode::BadFormat},
      {nullptr, u"\\TEX.DAT", ResultCode::Failed},  // recognised, but there is no file
  };
  TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    const std::string sub = "p" + std::to_string(n++);
    fs::create_directories(dir.path() / sub);
    if (c.onDisk) writeArchive(dir, files, sub, c.onDisk);
    EXPECT_EQ(openTextVerdict(pluginPath(dir.path() / sub) + c.tail), c.expected) << sub;
  }
  // Paths too short to end in the name, and no path at all.
  for (const std::u16string path : {u"", u"TEX.DAT", u"EX.DAT"})
    EXPECT_EQ(openTextVerdict(path), ResultCode::BadFormat);
  PluginHandle handle = kHandleSentinel;
  int32_t kind = 77;
  EXPECT_EQ(tex().open(&handle, &kind, 0, nullptr, nullptr, 0), ResultCode::BadFormat);
  // A folder of that name cannot be opened as a file.
  fs::create_directories(dir.path() / "folder" / "TEX.DAT");
  EXPECT_EQ(openVerdict(dir.path() / "folder" / "TEX.DAT"), ResultCode::Failed);
}

// The index path, and the data-file path made from it, must fit MAX_PATH
// with their terminators.
TEST(SplitarchiveOpen, PathLengthLimits) {
  TempDir dir;
  const size_t base = pluginPath(dir.path()).size();
  // A folder name that makes dir\<name>\TEX.DAT exactly total units long.
  auto folderFor = [&](size_t total) { return std::string(total - base - 1 - 8, 'd'); };
  ASSERT_LT(base + 40, 250u) << "the temporary folder is too deep for this test";

  TexIndex t = sampleIndex();
  t.members[0].fileNumber = 1;
  t.members[1].fileNumber = 12;
  t.members[2].fileNumber = -1;
  const TexFiles files = plughost::writers::writeTex(t);
  fs::path at259, at260, at258;
  try {
    at259 = writeArchive(dir, files, folderFor(259));
    at260 = writeArchive(dir, files, folderFor(260));
    at258 = writeArchive(dir, files, folderFor(258));
  } catch (const std::exception& e) {
    GTEST_SKIP() << "this file system refuses long paths: " << e.what();
  }
  ASSERT_EQ(pluginPath(at259).size(), 259u);
  EXPECT_EQ(openVerdict(at259), ResultCode::Ok);
  EXPECT_EQ(openVerdict(at260), ResultCode::Failed);

  // At 258 units TEX1.DAT gives a 259-unit path; TEX12.DAT and TEX-1.DAT
  // would need 260 and are answered like files that cannot be opened.
  Opened opened = openIndex(at258);
  ASSERT_EQ(opened.code, ResultCode::Ok);
  const Member first = fetchMember(opened, 0);
  ASSERT_EQ(first.code, ResultCode::Ok);
  EXPECT_EQ(first.bytes, memberBlock(t.members[0].leadWord, t.members[0].data));
  EXPECT_EQ(fetchVerdict(opened, 1), ResultCode::NoHandle);
  EXPECT_EQ(fetchVerdict(opened, 2), ResultCode::NoHandle);
  EXPECT_EQ(fetchVerdict(opened, 3), ResultCode::Ok) << "the other members still fetch";
}

TEST(SplitarchiveOpen, IndexSizeBounds) {
  struct Case {
    size_t size;
    ResultCode expected;
  };
  const Case cases[] = {{79999, ResultCode::BadFormat},
                        {80000, ResultCode::Ok},
                        {1000000, ResultCode::Ok},
                        {1000001, ResultCode::BadFormat}};
  TempDir dir;
  for (const Case& c : cases) {
    TexIndex t = sampleIndex();
    t.paddedSize = c.size;
    const TexFiles files = plughost::writers::writeTex(t);
    ASSERT_EQ(files.index.size(), c.size);
    EXPECT_EQ(openVerdict(writeArchive(dir, files, std::to_string(c.size))), c.expected) << c.size;
  }
  const auto empty = dir.write("empty/TEX.DAT", {}).make_preferred();
  EXPECT_EQ(openVerdict(empty), ResultCode::BadFormat);
}

TEST(SplitarchiveOpen, HeaderBounds) {
  struct Case {
    const char* what;
    unsigned stampSum;
    int32_t headerValue;
    std::optional<int32_t> entryCount;  // else the 12 members' count
    size_t members;
    ResultCode expected;
  };
  const Case cases[] = {
      {"stamp 0x9D", 0x9D, 42, {}, 12, ResultCode::Ok},
      {"stamp 0x19D", 0x19D, 42, {}, 12, ResultCode::Ok},
      {"stamp 0xF9D", 0xF9D, 42, {}, 12, ResultCode::Ok},
      {"stamp 0x9C", 0x9C, 42, {}, 12, ResultCode::BadFormat},
      {"stamp 0x9E", 0x9E, 42, {}, 12, ResultCode::BadFormat},
      {"stamp 0", 0, 42, {}, 12, ResultCode::BadFormat},
      {"header value 9", 0x9D, 9, {}, 12, ResultCode::BadFormat},
      {"header value 10", 0x9D, 10, {}, 12, ResultCode::Ok},
      {"header value 99", 0x9D, 99, {}, 12, ResultCode::Ok},
      {"header value 100", 0x9D, 100, {}, 12, ResultCode::BadFormat},
      {"header value -50", 0x9D, -50, {}, 12, ResultCode::BadFormat},
      {"entry count 9", 0x9D, 42, {}, 9, ResultCode::BadFormat},
      {"entry count 10", 0x9D, 42, {}, 10, ResultCode::Ok},
      {"entry count 0", 0x9D, 42, 0, 12, ResultCode::BadFormat},
      {"entry count -1", 0x9D, 42, -1, 12, ResultCode::BadFormat},
      {"entry count INT32_MIN", 0x9D, 42, INT32_MIN, 12, ResultCode::BadFormat},
      {"entry count 65537", 0x9D, 42, 65537, 12, ResultCode::BadFormat},
      // 65536 passes the count test, but 65536 entries of at least 20 bytes
      // cannot lie inside an index of at most 1000000 bytes.
      {"entry count 65536", 0x9D, 42, 65536, 12, ResultCode::BadFormat},
  };
  TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    TexIndex t = sampleIndex(c.members);
    t.stamp = plughost::writers::texStamp(c.stampSum);
    t.headerValue = c.headerValue;
    t.entryCount = c.entryCount;
    EXPECT_EQ(openVerdict(writeArchive(dir, plughost::writers::writeTex(t), "h" + std::to_string(n++))), c.expected)
        << c.what;
  }
}

// The largest index holds 49998 empty-named entries; all are decoded and listed.
TEST(SplitarchiveOpen, LargestIndex) {
  TexIndex t;
  t.members.resize(49998);
  for (size_t i = 0; i < t.members.size(); ++i) {
    t.members[i].fileNumber = 7;
    t.members[i].dataSize = static_cast<uint32_t>(i);
  }
  t.members[49997].name = plughost::writers::texName("last");
  t.members[49997].nameLength = 4;
  t.paddedSize = 1000000;
  const TexFiles files = plughost::writers::writeTex(t);
  ASSERT_EQ(files.index.size(), 1000000u);
  TempDir dir;
  Opened opened = openIndex(writeArchive(dir, files));
  ASSERT_EQ(opened.code, ResultCode::Ok);
  const Listing list = fetchList(opened);
  ASSERT_EQ(list.code, ResultCode::Ok);
  ASSERT_EQ(list.counts.memberCount, 49998);
  EXPECT_EQ(uint64_t{list.entries[49996].firstSize}, 49996u + 4);
  EXPECT_EQ(int32_t{list.entries[49997].index}, 49997);
  EXPECT_EQ(entryName(list.entries[49997]), u"last");
}

// Every entry must lie inside the index: one that runs past its end refuses
// the whole index, wherever the bytes run out.
TEST(SplitarchiveOpen, EntriesMustLieInsideTheIndex) {
  TexIndex t = sampleIndex(10);
  for (auto& m : t.members) m.name = Bytes(62, 'n');
  // Fill the index exactly: 977 entries of 82 bytes after the 24-byte header,
  // enough that an index one entry shorter is still long enough.
  t.members.resize(977, t.members.back());
  t.paddedSize = 0;
  const TexFiles exact = plughost::writers::writeTex(t);
  ASSERT_EQ(exact.index.size(), 24u + 977 * 82);
  ASSERT_GE(exact.index.size() - 82, 80000u);

  TempDir dir;
  EXPECT_EQ(openVerdict(writeArchive(dir, exact, "exact")), ResultCode::Ok);
  const size_t cuts[] = {1, 4, 16, 17, 62 + 16, 62 + 17, 82};  // in the fields, the name, the length, all
  for (size_t cut : cuts) {
    TexFiles shorter = exact;
    shorter.index.resize(exact.index.size() - cut);
    EXPECT_EQ(openVerdict(writeArchive(dir, shorter, "cut" + std::to_string(cut))), ResultCode::BadFormat) << cut;
  }
  // One more entry counted than stored, with no byte after the last one.
  TexIndex more = t;
  more.entryCount = 978;
  EXPECT_EQ(openVerdict(writeArchive(dir, plughost::writers::writeTex(more), "more")), ResultCode::BadFormat);
  // With zero padding after the entries, a counted extra entry is an empty one.
  more.paddedSize = 90000;
  Opened padded = openIndex(writeArchive(dir, plughost::writers::writeTex(more), "padded"));
  ASSERT_EQ(padded.code, ResultCode::Ok);
  const Listing list = fetchList(padded);
  ASSERT_EQ(list.counts.memberCount, 978);
  EXPECT_EQ(entryName(list.entries[977]), u"");
  EXPECT_EQ(uint64_t{list.entries[977].firstSize}, 4u);
}

TEST(SplitarchiveOpen, NameLengths) {
  struct Case {
    const char* what;
    Bytes name;
    std::optional<int32_t> nameLength;
    size_t position;  // of the entry among 12
    ResultCode expected;
    std::u16string listed;
  };
  const std::string longest(62, 'L');
  const Case cases[] = {
      {"62 bytes", plughost::writers::texName(longest), {}, 5, ResultCode::Ok, std::u16string(62, u'L')},
      {"63 in the last entry", Bytes(63, 'x'), {}, 11, ResultCode::BadFormat, {}},
      {"63 in the first entry", Bytes(63, 'x'), {}, 0, ResultCode::BadFormat, {}},
      {"a huge length", {}, INT32_MAX, 3, ResultCode::BadFormat, {}},
      {"0", {}, {}, 4, ResultCode::Ok, u""},
      {"-5", {}, -5, 4, ResultCode::Ok, u""},
      {"INT32_MIN", {}, INT32_MIN, 4, ResultCode::Ok, u""},
  };
  TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    TexIndex t = sampleIndex();
    t.members[c.position].name = c.name;
    t.members[c.position].nameLength = c.nameLength;
    Opened opened = openIndex(writeArchive(dir, plughost::writers::writeTex(t), "n" + std::to_string(n++)));
    ASSERT_EQ(opened.code, c.expected) << c.what;
    if (!opened) continue;
    const Listing list = fetchList(opened);
    EXPECT_EQ(entryName(list.entries[c.position]), c.listed) << c.what;
    // The fields after the name were found where they are: the member and
    // the one after it fetch exactly.
    for (size_t i : {c.position, c.position + 1}) {
      const Member m = fetchMember(opened, static_cast<int32_t>(i));
      ASSERT_EQ(m.code, ResultCode::Ok) << c.what;
      EXPECT_EQ(m.bytes, memberBlock(t.members[i].leadWord, t.members[i].data)) << c.what << ", member " << i;
    }
  }
}

// Every stored byte decodes through the table: printable ASCII to itself,
// everything else (0 and 0x7F to 0xFF included) to '_'.
TEST(SplitarchiveList, NamesDecodeEveryByte) {
  TexIndex t = sampleIndex();
  for (size_t i = 0; i < 5; ++i) {
    t.members[i].name.clear();
    for (size_t b = i * 52; b < std::min<size_t>(256, i * 52 + 52); ++b)
      t.members[i].name.push_back(static_cast<uint8_t>(b));
  }
  TempDir dir;
  Opened opened = openIndex(writeArchive(dir, plughost::writers::writeTex(t)));
  ASSERT_EQ(opened.code, ResultCode::Ok);
  const Listing list = fetchList(opened);
  ASSERT_EQ(list.code, ResultCode::Ok);
  for (size_t i = 0; i < 5; ++i) {
    std::u16string expected;
    for (uint8_t b : t.members[i].name) expected += (b >= 0x20 && b <= 0x7E) ? static_cast<char16_t>(b) : u'_';
    EXPECT_EQ(entryName(list.entries[i]), expected) << i;
    EXPECT_EQ(expected.size(), t.members[i].name.size());
  }
}

TEST(SplitarchiveList, RecordByRecord) {
  TexIndex t = sampleIndex();
  t.members[3].data.clear();  // dataSize 0: a 4-byte block
  t.members[4].dataSize = 1000;
  t.members[5].dataSize = 0xFFFFFFFBu;
  t.members[6].dataSize = 0xFFFFFFFFu;  // the size is added in 32 bits
  TempDir dir;
  Opened opened = openIndex(writeArchive(dir, plughost::writers::writeTex(t)));
  ASSERT_EQ(opened.code, ResultCode::Ok);
  EXPECT_EQ(opened.kind, kArchive);

  ListCounts counts{-1, -1};
  HGLOBAL extraHandle = nullptr, entryHandle = nullptr;
  ASSERT_EQ(tex().getFileList(opened.handle, &counts, &extraHandle, &entryHandle), ResultCode::Ok);
  HostBlock extra(extraHandle), entries(entryHandle);
  EXPECT_EQ(counts.memberCount, 12);
  EXPECT_EQ(counts.secondCount, 0);
  EXPECT_EQ(extra.copy(), Bytes{0});
  ASSERT_EQ(entries.size(), 12 * sizeof(FileEntry));

  const uint64_t sizes[12] = {14, 17, 20, 4, 1004, 0xFFFFFFFFu, 3, 35, 38, 41, 44, 47};
  for (size_t i = 0; i < 12; ++i) {
    FileEntry e;
    std::memcpy(&e, entries.bytes().data() + i * sizeof(FileEntry), sizeof e);
    SCOPED_TRACE(i);
    EXPECT_EQ(int32_t{e.index}, static_cast<int32_t>(i));
    const std::u16string name = utf8ToUtf16("member" + std::to_string(i) + ".dtx");
    EXPECT_EQ(entryName(e), name);
    for (size_t k = name.size(); k < kPathUnits; ++k) ASSERT_EQ(e.name[k], 0) << k;
    for (size_t k = 0; k < kPathUnits; ++k) ASSERT_EQ(e.auxText[k], 0) << k;
    EXPECT_EQ(uint64_t{e.firstSize}, sizes[i]);
    EXPECT_EQ(uint64_t{e.secondSize}, sizes[i]);
  }

  // A second listing: new blocks, same contents.
  ListCounts again{};
  HGLOBAL extra2 = nullptr, entries2 = nullptr;
  ASSERT_EQ(tex().getFileList(opened.handle, &again, &extra2, &entries2), ResultCode::Ok);
  HostBlock extraAgain(extra2), entriesAgain(entries2);
  EXPECT_NE(extra2, extraHandle);
  EXPECT_NE(entries2, entryHandle);
  EXPECT_EQ(again.memberCount, 12);
  EXPECT_EQ(extraAgain.copy(), extra.copy());
  EXPECT_EQ(entriesAgain.copy(), entries.copy());
}

// Data files are named "TEX<n>.DAT" with n in signed decimal and looked for
// in the index's folder, as the host spelt it.
TEST(SplitarchiveFetch, DataFilesBesideTheIndex) {
  TexIndex t = sampleIndex();
  const int32_t numbers[] = {12, -1, 0, INT32_MIN, INT32_MAX, 3};
  for (size_t i = 0; i < 6; ++i) t.members[i].fileNumber = numbers[i];
  // Member 6 is bytes 500 to 1499 of TEX3.DAT.
  t.dataFileLeadBytes = 0;
  t.members[5].data = memberData(99, 500);
  t.members[6].fileNumber = 3;
  t.members[6].data = memberData(77, 1000);
  const TexFiles files = plughost::writers::writeTex(t);
  ASSERT_EQ(files.dataFiles.count(3), 1u);
  ASSERT_EQ(files.dataFiles.at(3).size(), 1500u);
  ASSERT_EQ(Bytes(files.dataFiles.at(3).begin() + 500, files.dataFiles.at(3).end()), t.members[6].data);

  // A second archive, with the same data-file names but other bytes, in
  // another folder: each index reads only the files beside it.
  TexIndex other = sampleIndex();
  for (auto& m : other.members) {
    m.fileNumber = 12;
    m.data = Bytes(m.data.size(), 0x33);
  }
  TempDir dir;
  const auto index = writeArchive(dir, files, "Data_Dir", "tex.dat");
  writeArchive(dir, plughost::writers::writeTex(other), "Other");
  Opened opened = openIndex(index);
  ASSERT_EQ(opened.code, ResultCode::Ok);
  for (size_t i = 0; i < t.members.size(); ++i) {
    const Member m = fetchMember(opened, static_cast<int32_t>(i));
    ASSERT_EQ(m.code, ResultCode::Ok) << i;
    EXPECT_EQ(m.bytes, memberBlock(t.members[i].leadWord, t.members[i].data)) << i;
  }
  EXPECT_TRUE(fs::exists(dir.path() / "Data_Dir" / "TEX-2147483648.DAT"));
}

TEST(SplitarchiveFetch, ModeAndIndexRules) {
  TempDir dir;
  const TexIndex t = sampleIndex();
  Opened opened = openIndex(writeArchive(dir, plughost::writers::writeTex(t)));
  ASSERT_EQ(opened.code, ResultCode::Ok);
  const auto before = resourceCounts();
  EXPECT_EQ(fetchVerdict(opened, 0, 0), ResultCode::Unsupported);
  for (int32_t index : {12, 13, -1, INT32_MIN, INT32_MAX}) EXPECT_EQ(fetchVerdict(opened, index), ResultCode::NoHandle);
  if (before) {
    EXPECT_EQ(*resourceCounts(), *before) << "refused fetches allocate nothing";
  }
  for (int32_t mode : {1, 2, -1, INT32_MIN}) {
    const Member m = fetchMember(opened, 11, mode);
    ASSERT_EQ(m.code, ResultCode::Ok) << mode;
    EXPECT_EQ(m.bytes, memberBlock(t.members[11].leadWord, t.members[11].data)) << mode;
  }
}

TEST(SplitarchiveFetch, SizesAndBytesPastTheEnd) {
  TexIndex t = sampleIndex();
  t.members[0].data.clear();              // dataSize 0
  t.members[2].dataOffset = 0xFFFFFFFFu;  // far beyond the end of TEX1.DAT
  t.members[2].dataSize = 6;
  t.members[4].dataOffset = 3;  // overlaps the filler at the start of TEX1.DAT
  const TexFiles files = plughost::writers::writeTex(t);
  TempDir dir;
  Opened opened = openIndex(writeArchive(dir, files));
  ASSERT_EQ(opened.code, ResultCode::Ok);

  const Member empty = fetchMember(opened, 0);
  ASSERT_EQ(empty.code, ResultCode::Ok);
  EXPECT_EQ(empty.bytes, memberBlock(t.members[0].leadWord, {}));

  const Member beyond = fetchMember(opened, 2);
  ASSERT_EQ(beyond.code, ResultCode::Ok);
  EXPECT_EQ(beyond.bytes, memberBlock(t.members[2].leadWord, Bytes(6, 0)));

  const Member overlap = fetchMember(opened, 4);
  ASSERT_EQ(overlap.code, ResultCode::Ok);
  Bytes expected = files.dataFiles.at(1);
  expected = Bytes(expected.begin() + 3, expected.begin() + 3 + static_cast<ptrdiff_t>(t.members[4].data.size()));
  EXPECT_EQ(overlap.bytes, memberBlock(t.members[4].leadWord, expected));

  // Member 11 is the last of TEX2.DAT; asking 1000 bytes more delivers zeros.
  TexIndex longer = t;
  const size_t stored = longer.members[11].data.size();
  longer.members[11].dataSize = static_cast<uint32_t>(stored + 1000);
  Opened opened2 = openIndex(writeArchive(dir, plughost::writers::writeTex(longer), "b"));
  const Member past = fetchMember(opened2, 11);
  ASSERT_EQ(past.code, ResultCode::Ok);
  Bytes padded = longer.members[11].data;
  padded.resize(stored + 1000, 0);
  EXPECT_EQ(past.bytes, memberBlock(longer.members[11].leadWord, padded));
}

// A block size that would not fit 32 bits is refused before anything is
// allocated; the largest that fits is tried.
TEST(SplitarchiveFetch, DataSizesThatWrap) {
  TexIndex t = sampleIndex();
  const uint32_t sizes[] = {0xFFFFFFFCu, 0xFFFFFFFDu, 0xFFFFFFFFu};
  for (size_t i = 0; i < 3; ++i) t.members[i].dataSize = sizes[i];
  TempDir dir;
  Opened opened = openIndex(writeArchive(dir, plughost::writers::writeTex(t)));
  ASSERT_EQ(opened.code, ResultCode::Ok);
  const auto before = resourceCounts();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fetchVerdict(opened, i), ResultCode::Failed) << sizes[i];
  if (before) {
    EXPECT_EQ(*resourceCounts(), *before);
  }
}

TEST(SplitarchiveFetch, MissingDataFileLeavesTheOthers) {
  const TexIndex t = sampleIndex();
  TempDir dir;
  const auto index = writeArchive(dir, plughost::writers::writeTex(t));
  fs::remove(index.parent_path() / "TEX2.DAT");
  Opened opened = openIndex(index);
  ASSERT_EQ(opened.code, ResultCode::Ok);
  const auto before = resourceCounts();
  for (int32_t i = 0; i < 12; ++i) {
    if (i % 2 == 1) {
      EXPECT_EQ(fetchVerdict(opened, i), ResultCode::NoHandle) << i;
    } else {
      const Member m = fetchMember(opened, i);
      ASSERT_EQ(m.code, ResultCode::Ok) << i;
      EXPECT_EQ(m.bytes, memberBlock(t.members[i].leadWord, t.members[i].data)) << i;
    }
  }
  if (before) {
    EXPECT_EQ(*resourceCounts(), *before) << "the refused members' blocks were freed";
  }
}

TEST(SplitarchiveFetch, BlocksAreSeparateAndOutliveClose) {
  const TexIndex t = sampleIndex();
  TempDir dir;
  const auto before = resourceCounts();
  HGLOBAL a = nullptr, b = nullptr, extra = nullptr, entries = nullptr;
  {
    Opened opened = openIndex(writeArchive(dir, plughost::writers::writeTex(t)));
    ASSERT_EQ(opened.code, ResultCode::Ok);
    if (before) {
      EXPECT_EQ(resourceCounts()->files, before->files) << "no file stays open after Open";
    }
    ASSERT_EQ(tex().getFile(opened.handle, 1, 7, &a), ResultCode::Ok);
    ASSERT_EQ(tex().getFile(opened.handle, 1, 7, &b), ResultCode::Ok);
    ListCounts counts{};
    ASSERT_EQ(tex().getFileList(opened.handle, &counts, &extra, &entries), ResultCode::Ok);
    if (before) {
      EXPECT_EQ(resourceCounts()->files, before->files) << "no file stays open after a fetch";
    }
  }  // closed here
  HostBlock first(a), second(b), extraBlock(extra), entryBlock(entries);
  EXPECT_NE(a, b);
  const Bytes expected = memberBlock(t.members[7].leadWord, t.members[7].data);
  EXPECT_EQ(first.copy(), expected);
  EXPECT_EQ(second.copy(), expected);
  EXPECT_EQ(entryBlock.size(), 12 * sizeof(FileEntry));
  first.reset();
  second.reset();
  extraBlock.reset();
  entryBlock.reset();
  if (before) {
    EXPECT_EQ(*resourceCounts(), *before);
  }
}

#ifdef ORVA_HAS_WINAPI_TESTING
// Failures of the Win32 calls, driven through the layer's switches: each is
// answered with its code, leaves the out arguments and leaks nothing.
TEST(SplitarchiveResources, FailingCalls) {
  const auto baseline = resourceCounts();
  ASSERT_TRUE(baseline);
  const TexIndex t = sampleIndex();
  TempDir dir;
  const auto index = writeArchive(dir, plughost::writers::writeTex(t));

  WinapiFailNth(WinapiFaultReadFile, 1);
  EXPECT_EQ(openVerdict(index), ResultCode::Failed) << "a failed read of the index is not judged";
  EXPECT_TRUE(WinapiFaultFired(WinapiFaultReadFile));
  WinapiFailNth(WinapiFaultCreateFile, 1);
  EXPECT_EQ(openVerdict(index), ResultCode::Failed);
  WinapiResetFaults();
  EXPECT_EQ(*resourceCounts(), *baseline);

  Opened opened = openIndex(index);
  ASSERT_EQ(opened.code, ResultCode::Ok);
  for (long n : {1, 2}) {
    WinapiFailNth(WinapiFaultGlobalAlloc, n);
    ListCounts counts{-7, -7};
    HGLOBAL extra = kBlockSentinel, entries = kBlockSentinel;
    EXPECT_EQ(tex().getFileList(opened.handle, &counts, &extra, &entries), ResultCode::Failed) << n;
    EXPECT_TRUE(WinapiFaultFired(WinapiFaultGlobalAlloc));
    EXPECT_EQ(counts.memberCount, -7);
    EXPECT_EQ(extra, kBlockSentinel);
    EXPECT_EQ(entries, kBlockSentinel);
    WinapiResetFaults();
  }
  struct Case {
    WinapiFault kind;
    ResultCode expected;
  };
  const Case cases[] = {{WinapiFaultGlobalAlloc, ResultCode::Failed},
                        {WinapiFaultCreateFile, ResultCode::NoHandle},
                        {WinapiFaultSetFilePointer, ResultCode::Failed},
                        {WinapiFaultReadFile, ResultCode::Failed}};
  for (const Case& c : cases) {
    WinapiFailNth(c.kind, 1);
    EXPECT_EQ(fetchVerdict(opened, 5), c.expected) << c.kind;
    EXPECT_TRUE(WinapiFaultFired(c.kind)) << c.kind;
    WinapiResetFaults();
    EXPECT_EQ(resourceCounts()->blocks, baseline->blocks) << c.kind;
    EXPECT_EQ(resourceCounts()->files, baseline->files) << c.kind;
  }
  const Member m = fetchMember(opened, 5);
  ASSERT_EQ(m.code, ResultCode::Ok) << "a failure changes nothing in the handle";
  EXPECT_EQ(m.bytes, memberBlock(t.members[5].leadWord, t.members[5].data));
}
#endif

// Indices with random bytes in the header and the first entries: each is
// answered with a code; what opens lists and fetches with codes too.
TEST(SplitarchiveMalformed, RandomDamageIsAnsweredWithCodes) {
  const TexFiles good = plughost::writers::writeTex(sampleIndex());
  TempDir dir;
  std::mt19937 rng(20240611);
  int opened = 0;
  for (int round = 0; round < 150; ++round) {
    TexFiles damaged = good;
    const int hits = 1 + static_cast<int>(rng() % 6);
    for (int h = 0; h < hits; ++h) {
      // Most damage lands in the entries, a little in the stamp and counts.
      const size_t at = (h == 0 && round % 3 == 0) ? rng() % 24 : 24 + rng() % 360;
      damaged.index[at] = static_cast<uint8_t>(rng());
    }
    const auto index = writeArchive(dir, damaged, "r" + std::to_string(round));
    const ResultCode code = openVerdict(index);
    ASSERT_TRUE(code == ResultCode::Ok || code == ResultCode::BadFormat) << round;
    if (code != ResultCode::Ok) continue;
    ++opened;
    Opened o = openIndex(index);
    const Listing list = fetchList(o);
    ASSERT_EQ(list.code, ResultCode::Ok);
    ASSERT_GE(list.counts.memberCount, 10);
    for (const FileEntry& e : list.entries) {
      if (e.firstSize > 1 << 20) continue;  // not worth a huge block
      const ResultCode fetched = fetchVerdict(o, e.index);
      EXPECT_TRUE(fetched == ResultCode::Ok || fetched == ResultCode::NoHandle || fetched == ResultCode::Failed);
    }
  }
  EXPECT_GT(opened, 0) << "some damage leaves a valid index";
}

}  // namespace
