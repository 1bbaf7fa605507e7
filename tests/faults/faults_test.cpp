// Failure injection and resource accounting over each plugin's main roads:
// open, info or list, every image or member, close. A road first runs clean:
// every call answers Ok, the Win32 layer's counts show exactly the blocks
// handed out and no file open after Close (flatarchive holds one while its
// handle lives). Then, for each kind of call that can fail, the road runs
// again with the k-th such call failing, for k = 1, 2, ... until the road no
// longer meets the k-th call: every call answers a contract code, a failed
// call leaves its out arguments as they were, a call that answers Ok
// delivers exactly what the clean road delivered, nothing leaks, and no
// exception leaves a plugin.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "contract_checks.h"
#include "counting_new.h"
#include "test_support.h"

#ifdef ORVA_FAULTS_palimage
#include "sprite_writer.h"
#endif
#ifdef ORVA_FAULTS_tilesheet
#include "sheet_writer.h"
#endif
#ifdef ORVA_FAULTS_splitarchive
#include "tex_writer.h"
#endif
#ifdef ORVA_FAULTS_flatarchive
#include "pack_writer.h"
#endif
#ifdef ORVA_FAULTS_dibimage
#include "bitmap_writer.h"
#endif

namespace {

struct Road {
  std::string label;
  std::string plugin;
  int32_t mode = 0;
  std::u16string path;
  Bytes data;              // the head (FromFile) or the whole content (FromMemory)
  bool holdsFile = false;  // the archive file stays open while the handle lives
};

void PrintTo(const Road& road, std::ostream* os) { *os << road.label; }

Bytes headOf(const Bytes& file) { return Bytes(file.begin(), file.begin() + std::min<size_t>(file.size(), 2048)); }

Bytes numbered(size_t n, uint8_t step) {
  Bytes out;
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(i * step + 1));
  return out;
}

// The roads, with their files in one folder for the whole run.
const std::vector<Road>& roads() {
  static TempDir dir;
  static const std::vector<Road> all = [] {
    std::vector<Road> out;
    auto fileRoad = [&](const std::string& label, const std::string& plugin, const std::string& name,
                        const Bytes& bytes, bool holdsFile = false) {
      out.push_back({label, plugin, 0, pluginPath(dir.write(name, bytes)), headOf(bytes), holdsFile});
    };
    auto memoryRoad = [&](const std::string& label, const std::string& plugin, const std::u16string& path,
                          const Bytes& bytes) {
      out.push_back({label, plugin, 1, path, bytes, false});
    };
    (void)fileRoad;
    (void)memoryRoad;
#ifdef ORVA_FAULTS_palimage
    {
      plughost::writers::Sprite sprite;
      sprite.layout = plughost::writers::SpriteLayout::Coded;
      sprite.palette = plughost::writers::testPalette();
      plughost::writers::SpriteFrame a{3, 2, {0, 0, 5, 6, 0, 7}, {}, {}}, b{4, 1, {9, 9, 0, 1}, {}, {}};
      sprite.frames = {a, b};
      const Bytes coded = plughost::writers::writeSprite(sprite);
      fileRoad("palimage_coded_file", "palimage", "coded.spr", coded);
      memoryRoad("palimage_coded_memory", "palimage", u"\\m\\coded.spr", coded);
      sprite.layout = plughost::writers::SpriteLayout::PlainShort;
      fileRoad("palimage_plain_file", "palimage", "plain.spr", plughost::writers::writeSprite(sprite));
    }
#endif
#ifdef ORVA_FAULTS_dibimage
    {
      plughost::writers::Bitmap indexed;
      indexed.width = 5;
      indexed.height = 3;
      indexed.bitsPerPixel = 8;
      indexed.pixels = numbered(15, 3);
      for (auto& p : indexed.pixels) p &= 0x0F;
      for (int i = 0; i < 16; ++i) indexed.colours.push_back({static_cast<uint8_t>(i), 2, 3});
      const Bytes bmp8 = plughost::writers::writeBitmap(indexed);
      fileRoad("dibimage_8bit_file", "dibimage", "indexed.bmp", bmp8);
      memoryRoad("dibimage_8bit_memory", "dibimage", u"\\m\\indexed.bmp", bmp8);
      plughost::writers::Bitmap rgb;
      rgb.width = 3;
      rgb.height = 2;
      rgb.pixels = numbered(18, 7);
      fileRoad("dibimage_24bit_file", "dibimage", "rgb.bmp", plughost::writers::writeBitmap(rgb));
    }
#endif
#ifdef ORVA_FAULTS_tilesheet
    {
      plughost::writers::SpanSheet rgb;
      rgb.kind = 1;
      rgb.frames = {plughost::writers::rowSpanFrame(3, 2, numbered(12, 5)),
                    plughost::writers::rowSpanFrame(2, 2, numbered(8, 9))};
      memoryRoad("tilesheet_span565_memory", "tilesheet", u"\\m\\rgb.dtx",
                 plughost::writers::packSheet(plughost::writers::writeSpanSheet(rgb)));
      plughost::writers::SpanSheet indexed;
      indexed.kind = 2;
      for (int i = 0; i < 256; ++i) indexed.palette[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 251);
      indexed.frames = {plughost::writers::rowSpanFrame(4, 2, numbered(8, 3))};
      fileRoad("tilesheet_indexed_file", "tilesheet", "indexed.dtx.zip",
               plughost::writers::packSheet(plughost::writers::writeSpanSheet(indexed)));
      plughost::writers::AtlasSheet atlas;
      atlas.sheetWidth = 256;
      atlas.sheetHeight = 256;
      atlas.frames = {{0, 0, 2, 2}, {254, 254, 2, 2}};
      atlas.tiles.assign(256 * 256, 0);
      for (size_t i = 0; i < atlas.tiles.size(); i += 7) atlas.tiles[i] = static_cast<uint16_t>(i);
      memoryRoad("tilesheet_atlas_memory", "tilesheet", u"\\m\\atlas.dtx",
                 plughost::writers::packSheet(plughost::writers::writeAtlasSheet(atlas)));
      std::vector<uint16_t> words;
      for (uint16_t i = 0; i < 6; ++i) words.push_back(static_cast<uint16_t>(0x1234 * i));
      plughost::writers::DmmImage dmm = plughost::writers::rowSpanDmm(3, 2, words);
      dmm.prefixCount = 1;
      fileRoad("tilesheet_dmm_file", "tilesheet", "image.dmm", plughost::writers::writeDmm(dmm));
    }
#endif
#ifdef ORVA_FAULTS_splitarchive
    {
      plughost::writers::TexIndex index;
      for (int i = 0; i < 12; ++i) {
        plughost::writers::TexMember m;
        m.name = plughost::writers::texName("member" + std::to_string(i));
        m.fileNumber = i % 2;
        m.leadWord = 100 + i;
        m.data = numbered(static_cast<size_t>(3 + i), static_cast<uint8_t>(i + 1));
        index.members.push_back(m);
      }
      const plughost::writers::TexFiles files = plughost::writers::writeTex(index);
      for (const auto& [number, bytes] : files.dataFiles)
        dir.write("tex/" + plughost::writers::texDataFileName(number), bytes);
      fileRoad("splitarchive_file", "splitarchive", "tex/TEX.DAT", files.index);
    }
#endif
#ifdef ORVA_FAULTS_flatarchive
    {
      plughost::writers::PackArchive pack;
      for (int i = 0; i < 4; ++i) pack.members.push_back({"dir\\m" + std::to_string(i), numbered(5 + i, 3), {}, {}});
      fileRoad("flatarchive_file", "flatarchive", "archive.bin", plughost::writers::writePack(pack), true);
    }
#endif
    return out;
  }();
  return all;
}

// What one call answered, and what it delivered when it answered Ok.
struct Step {
  std::string call;
  ResultCode code = ResultCode::Failed;
  Bytes out;
};

template <class T>
void append(Bytes& out, const T& value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof value);
}
void appendBlock(Bytes& out, HGLOBAL block) {
  const Bytes bytes = HostBlock(block).copy();  // and freed
  out.insert(out.end(), bytes.begin(), bytes.end());
}

HGLOBAL const kSlotA = reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(0xA11CE));
HGLOBAL const kSlotB = reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(0xB0B0));

// One run of a road. With a clean run to follow (baseline), the number of
// images or members to fetch is the clean run's.
class RoadRun {
 public:
  RoadRun(const Road& road, const std::vector<Step>* baseline)
      : road_(road), p_(plugin(road.plugin)), baseline_(baseline), start_(*resourceCounts()) {}

  std::vector<Step> run() {
    PluginHandle handle;
    int32_t kind;
    fillSentinel(handle);
    fillSentinel(kind);
    const ResultCode opened = call("Open", [&] {
      return p_.open(&handle, &kind, road_.mode, asWide(road_.path), road_.data.data(),
                     static_cast<int32_t>(road_.data.size()));
    });
    if (opened != ResultCode::Ok) {
      EXPECT_TRUE(isSentinel(handle) && isSentinel(kind)) << "a failed Open wrote an out argument";
      expectCounts(0, 0, "after a failed Open");
      expectNoHeapBlocks("after a failed Open");
      return steps_;
    }
    append(steps_.back().out, kind);
    const long files = road_.holdsFile ? 1 : 0;
    expectCounts(0, files, "after Open");
    if (p_.family() == PluginFamily::Image)
      images(handle, files);
    else
      members(handle, files);
    EXPECT_EQ(call("Close", [&] { return p_.close(handle); }), ResultCode::Ok);
    expectCounts(0, 0, "after Close");
    expectNoHeapBlocks("after Close");
    return steps_;
  }

 private:
  template <class Call>
  ResultCode call(const std::string& name, Call&& body) {
    ResultCode code = ResultCode::Failed;
    try {
      faults::Counted counted;
      code = body();
    } catch (...) {
      ADD_FAILURE() << name << ": an exception left the plugin";
    }
    EXPECT_TRUE(isContractCode(code)) << name << " answered " << static_cast<int32_t>(code);
    steps_.push_back({name, code, {}});
    return code;
  }

  void expectCounts(long blocks, long files, const std::string& when) {
    const ResourceCounts now = *resourceCounts();
    EXPECT_EQ(now.blocks, start_.blocks + blocks) << "live global blocks " << when;
    EXPECT_EQ(now.files, start_.files + files) << "open files " << when;
  }

  // A plugin's own HeapAlloc buffers live from Open to Close, and no longer.
  void expectNoHeapBlocks(const std::string& when) {
    EXPECT_EQ(resourceCounts()->heapBlocks, start_.heapBlocks) << "live heap blocks " << when;
  }

  int32_t countFromBaseline(const std::string& call, int32_t fallback) const {
    if (baseline_ == nullptr) return fallback;
    int32_t n = 0;
    for (const Step& s : *baseline_) n += s.call.rfind(call, 0) == 0;
    return n;
  }

  void images(PluginHandle handle, long files) {
    int32_t count = 1;  // without GetImageInfo a plugin serves one image
    if (p_.hasGetImageInfo()) {
      ImageInfo info;
      fillSentinel(info);
      if (call("GetImageInfo", [&] { return p_.getImageInfo(handle, &info, -1); }) == ResultCode::Ok) {
        append(steps_.back().out, info);
        count = info.imageCount;
      } else {
        EXPECT_TRUE(isSentinel(info)) << "a failed GetImageInfo wrote its record";
        count = 0;
      }
    }
    count = countFromBaseline("GetImage ", count);
    for (int32_t i = 0; i < count; ++i) {
      ImageHeader header;
      fillSentinel(header);
      ImageBuffers buffers{kSlotA, kSlotB};
      const std::string name = "GetImage " + std::to_string(i);
      if (call(name, [&] { return p_.getImage(handle, &header, &buffers, i); }) == ResultCode::Ok) {
        expectCounts(buffers.palette != nullptr ? 2 : 1, files, "after " + name);
        Bytes& out = steps_.back().out;
        append(out, header);
        appendBlock(out, buffers.pixels);
        if (buffers.palette != nullptr) appendBlock(out, buffers.palette);
      } else {
        EXPECT_TRUE(buffers.pixels == kSlotA || buffers.pixels == nullptr) << name << " failed and left a pixel block";
        EXPECT_EQ(buffers.palette, kSlotB) << name << " failed and wrote the palette slot";
      }
      expectCounts(0, files, "after " + name + " and freeing its blocks");
    }
  }

  void members(PluginHandle handle, long files) {
    ListCounts counts;
    fillSentinel(counts);
    HGLOBAL extra = kSlotA, entries = kSlotB;
    int32_t count = 0;
    if (call("GetFileList", [&] { return p_.getFileList(handle, &counts, &extra, &entries); }) == ResultCode::Ok) {
      expectCounts(2, files, "after GetFileList");
      Bytes& out = steps_.back().out;
      append(out, counts);
      appendBlock(out, extra);
      appendBlock(out, entries);
      count = counts.memberCount;
    } else {
      EXPECT_TRUE(isSentinel(counts) && extra == kSlotA && entries == kSlotB)
          << "a failed GetFileList wrote an out argument";
    }
    expectCounts(0, files, "after GetFileList and freeing its blocks");
    count = countFromBaseline("GetFile ", count);
    for (int32_t i = 0; i < count; ++i) {
      HGLOBAL block = kSlotA;
      const std::string name = "GetFile " + std::to_string(i);
      if (call(name, [&] { return p_.getFile(handle, 1, i, &block); }) == ResultCode::Ok) {
        expectCounts(1, files, "after " + name);
        appendBlock(steps_.back().out, block);
      } else {
        EXPECT_EQ(block, kSlotA) << name << " failed and wrote the member slot";
      }
      expectCounts(0, files, "after " + name + " and freeing its block");
    }
  }

  const Road& road_;
  const Plugin& p_;
  const std::vector<Step>* baseline_;
  ResourceCounts start_;
  std::vector<Step> steps_;
};

class FaultRoad : public testing::TestWithParam<Road> {};

// The clean road: every call answers Ok and something is fetched.
TEST_P(FaultRoad, CleanRoadAccountsForEveryBlockAndFile) {
  const std::vector<Step> steps = RoadRun(GetParam(), nullptr).run();
  ASSERT_GE(steps.size(), 3u);
  for (const Step& s : steps) EXPECT_EQ(s.code, ResultCode::Ok) << s.call;
  // Run again against itself: the road is repeatable.
  const std::vector<Step> again = RoadRun(GetParam(), &steps).run();
  ASSERT_EQ(again.size(), steps.size());
  for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(again[i].out, steps[i].out) << steps[i].call;
}

struct FaultKind {
  const char* name;
  bool everyRoad;                 // every road makes such a call (blocks are handed out, handles allocated)
  bool fromFileRoads;             // every road that reads a file makes such a call
  std::function<void(long)> arm;  // 0 disarms
  std::function<bool()> fired;
};

const FaultKind kFaultKinds[] = {
    {"GlobalAlloc", true, true, [](long n) { WinapiFailNth(WinapiFaultGlobalAlloc, n); },
     [] { return WinapiFaultFired(WinapiFaultGlobalAlloc) != 0; }},
    {"heap allocation", true, true, [](long n) { faults::failNthAllocation(n); },
     [] { return faults::allocationFaultFired(); }},
    {"CreateFileW", false, true, [](long n) { WinapiFailNth(WinapiFaultCreateFile, n); },
     [] { return WinapiFaultFired(WinapiFaultCreateFile) != 0; }},
    {"ReadFile", false, true, [](long n) { WinapiFailNth(WinapiFaultReadFile, n); },
     [] { return WinapiFaultFired(WinapiFaultReadFile) != 0; }},
    {"SetFilePointer", false, false, [](long n) { WinapiFailNth(WinapiFaultSetFilePointer, n); },
     [] { return WinapiFaultFired(WinapiFaultSetFilePointer) != 0; }},
    {"HeapAlloc", false, false, [](long n) { WinapiFailNth(WinapiFaultHeapAlloc, n); },
     [] { return WinapiFaultFired(WinapiFaultHeapAlloc) != 0; }},
};

TEST_P(FaultRoad, EveryFailingCallIsAnsweredCleanly) {
  const std::vector<Step> clean = RoadRun(GetParam(), nullptr).run();
  for (const FaultKind& kind : kFaultKinds) {
    bool completed = false;
    long failures = 0;  // the calls of this kind on the road, each made to fail once
    for (long k = 1; k <= 100000 && !completed; ++k) {
      SCOPED_TRACE(std::string(kind.name) + " #" + std::to_string(k) + " fails");
      kind.arm(k);
      const std::vector<Step> steps = RoadRun(GetParam(), &clean).run();
      const bool fired = kind.fired();
      kind.arm(0);
      ASSERT_LE(steps.size(), clean.size());
      for (size_t i = 0; i < steps.size(); ++i) {
        ASSERT_EQ(steps[i].call, clean[i].call);
        if (steps[i].code == ResultCode::Ok) {
          EXPECT_EQ(steps[i].out, clean[i].out) << steps[i].call << " answered Ok with other content";
        }
      }
      if (!fired) {
        // The road no longer meets a k-th call: it must have run clean.
        ASSERT_EQ(steps.size(), clean.size());
        for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i].code, ResultCode::Ok) << steps[i].call;
        completed = true;
      } else {
        ++failures;
      }
      if (testing::Test::HasFailure()) return;  // one broken road is enough to read
    }
    EXPECT_TRUE(completed) << kind.name;
    // The switches reach the plugin: a road that makes such calls had them failed.
    if (kind.everyRoad || (kind.fromFileRoads && GetParam().mode == 0)) {
      EXPECT_GT(failures, 0) << kind.name;
    }
    RecordProperty(kind.name, static_cast<int>(failures));
    if (std::getenv("ORVA_FAULTS_VERBOSE") != nullptr) std::printf("  %s: %ld calls failed\n", kind.name, failures);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, FaultRoad, testing::ValuesIn(roads()),
                         [](const testing::TestParamInfo<Road>& road) { return road.param.label; });

}  // namespace
