// orva_rebuild: a packed sheet (kind 0 or 1) of one frame covering it, that frame edited
// in one pixel and written back, the check included (bound: zlib alone,
// uncompress of the original stream and compress2 of the sheet at the
// stream's own level, the work no rebuild of a packed sheet can skip).
#include <zlib.h>

#include "harness.h"
#include "rebuild.h"
#include "sheet_writer.h"

namespace {

using namespace bench;

struct RebuildFixture {
  std::vector<plughost::LoadedPlugin> plugins;
  Bytes packed;
  uint32_t unpackedSize = 0;
  plughost::rebuild::FrameEdits edits;
};

// 4096 x rows 5-6-5 pixels with some structure.
std::vector<uint16_t> texture(uint32_t rows) {
  const Bytes n = noise(size_t{4096} * rows, 5);
  std::vector<uint16_t> words(n.size());
  for (size_t i = 0; i < n.size(); ++i) words[i] = static_cast<uint16_t>((i >> 3) * 0x0841 ^ (n[i] & 0x0303));
  return words;
}

// The sheet of the kind (0 or 1) with one frame covering its 4096 x rows
// pixels, and that frame as it decodes with one pixel painted.
std::pair<Bytes, plughost::rebuild::RgbaImage> sheetAndEdit(int kind, uint32_t rows) {
  const std::vector<uint16_t> words = texture(rows);
  Bytes unpacked;
  if (kind == 0) {
    plughost::writers::AtlasSheet a;
    a.frames.push_back({0, 0, 4096, static_cast<int16_t>(rows)});
    a.sheetWidth = 4096;
    a.sheetHeight = static_cast<int16_t>(rows);
    a.tiles = plughost::writers::tileOrder(words, 16, rows / 256);
    unpacked = plughost::writers::writeAtlasSheet(a);
  } else {
    plughost::writers::SpanSheet sheet;  // one row span a line
    sheet.frames.push_back(
        plughost::writers::rowSpanFrame(4096, static_cast<int32_t>(rows), plughost::writers::wordBytes(words)));
    unpacked = plughost::writers::writeSpanSheet(sheet);
  }
  plughost::rebuild::RgbaImage frame{4096, rows, Bytes(words.size() * 4, 255)};
  for (size_t i = 0; i < words.size(); ++i) {
    const uint16_t w = words[i];
    uint8_t* px = frame.pixels.data() + 4 * i;
    if (kind == 0) {
      px[0] = static_cast<uint8_t>(((w >> 8) & 0x0F) << 4);
      px[1] = static_cast<uint8_t>(((w >> 4) & 0x0F) << 4);
      px[2] = static_cast<uint8_t>((w & 0x0F) << 4);
      px[3] = static_cast<uint8_t>(((w >> 12) & 0x0F) << 4);
    } else {
      px[0] = static_cast<uint8_t>((w >> 8) & 0xF8);
      px[1] = static_cast<uint8_t>((w >> 3) & 0xFC);
      px[2] = static_cast<uint8_t>((w << 3) & 0xF8);
    }
  }
  frame.pixels[0] ^= 0x80;
  return {unpacked, frame};
}

Workload rebuildWorkload(int kind, uint32_t mib) {
  auto fx = std::make_shared<RebuildFixture>();
  for (const char* name : {"palimage", "tilesheet", "dibimage", "splitarchive", "flatarchive"}) {
    std::string error;
    auto p = Plugin::load(std::filesystem::path(ORVA_BENCH_PLUGIN_DIR) / pluginFileName(name), error);
    expect(p != nullptr, "a plugin does not load");
    fx->plugins.push_back(plughost::describe(std::move(p)));
  }
  auto [unpacked, frame] = sheetAndEdit(kind, (mib << 20) / 2 / 4096);
  fx->unpackedSize = static_cast<uint32_t>(unpacked.size());
  fx->packed = plughost::writers::packSheet(unpacked);
  fx->edits[0] = std::move(frame);

  Workload w;
  w.scale = fx->unpackedSize;
  w.bytes = fx->unpackedSize;
  w.plugin = [fx] {
    plughost::rebuild::ScratchFiles files(scratchDir());
    const plughost::rebuild::Outcome out = plughost::rebuild::rebuildImage(
        {fx->plugins, files}, plughost::rebuild::ImageFormat::PackedSheet, fx->packed, fx->edits, {});
    expect(static_cast<bool>(out), "the rebuild was refused");
  };
  w.fresh = [fx] {
    Bytes out(fx->unpackedSize);
    uLongf length = fx->unpackedSize;
    expect(uncompress(out.data(), &length, fx->packed.data() + 4, static_cast<uLong>(fx->packed.size() - 4)) == Z_OK,
           "uncompress failed");
    uLongf packedLength = compressBound(length);
    Bytes packed(packedLength);
    expect(compress2(packed.data(), &packedLength, out.data(), length, 6) == Z_OK, "compress2 failed");
  };
  w.boundName = "zlib uncompress of the stream and compress2 of the sheet at level 6";
  w.pairs = 5;
  w.keep = fx;
  return w;
}

}  // namespace

void registerRebuild() {
  for (int kind : {0, 1})
    for (uint32_t mib : {4u, 16u})
      add(std::string("rebuild packed sheet, one frame, kind ") + std::to_string(kind), mibLabel(uint64_t{mib} << 20),
          [kind, mib] { return rebuildWorkload(kind, mib); });
}
