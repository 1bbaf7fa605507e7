// tilesheet: Open of packed sheets of the three kinds (bound: zlib's
// uncompress of the same stream into a new buffer; reference line:
// libdeflate's zlib decompressor on the same stream), and GetImage of a frame
// that covers the whole sheet (bound: the output bytes copied into a fresh
// block).
#include <libdeflate.h>
#include <zlib.h>

#include <cstring>

#include "harness.h"
#include "sheet_writer.h"

namespace {

using namespace bench;

// 256 entries of four bytes each.
constexpr size_t kPaletteBytes = 1024;

// A texture with some structure: gradients in every field and a little noise,
// so that it packs about as well as real art does.
std::vector<uint16_t> texture(uint32_t width, uint32_t height, uint32_t seed) {
  std::vector<uint16_t> words(size_t{width} * height);
  // One noise byte for each pixel; the seed picks the pattern.
  const Bytes n = noise(words.size(), seed);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const size_t i = size_t{y} * width + x;
      // The gradient steps every 8 pixels in both directions, and the cast drops what passes 16
      // bits. A noise value is a single byte, so the XOR touches at most the two lowest bits. At x
      // = 9, y = 16 the sum is 0x0841 + 0x2006 = 0x2847, and noise of 2 turns it into 0x2845.
      words[i] = static_cast<uint16_t>(((x >> 3) * 0x0841 + (y >> 3) * 0x1003) ^ (n[i] & 0x0303));
    }
  return words;
}

// Flat colours: one colour a 64 x 64 block, a sheet that packs tightly and
// inflates fast.
std::vector<uint16_t> flatTexture(uint32_t width, uint32_t height) {
  // Shifting by 6 keeps the value constant over 64 pixels: the pixel at (130, 70) gets 2 * 0x1111
  // + 0x0707 = 0x2929.
  std::vector<uint16_t> words(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      words[size_t{y} * width + x] = static_cast<uint16_t>((x >> 6) * 0x1111 + (y >> 6) * 0x0707);
  return words;
}

// The one-byte counterpart of flatTexture, with the same 64 x 64 blocks. The pixel at (130, 70)
// gets 2 * 3 + 7 = 13; on tall sheets the sum passes 255 and wraps, which still gives a valid
// index.
Bytes flatIndices(uint32_t width, uint32_t height) {
  Bytes out(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) out[size_t{y} * width + x] = static_cast<uint8_t>((x >> 6) * 3 + (y >> 6) * 7);
  return out;
}

Bytes indices(uint32_t width, uint32_t height, uint32_t seed) {
  Bytes out(size_t{width} * height);
  const Bytes n = noise(out.size(), seed);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const size_t i = size_t{y} * width + x;
      // The base index steps every 16 pixels and the noise flips only its two lowest bits, so
      // neighbouring indices stay close.
      out[i] = static_cast<uint8_t>(((x >> 4) + (y >> 4)) ^ (n[i] & 0x03));
    }
  return out;
}

std::array<uint16_t, 256> palette565() {
  std::array<uint16_t, 256> p{};
  // The product is taken before the XOR. Multiplying by 0x0101 repeats i in both bytes, so the 256
  // entries all differ: 0 gives 0x5A5A, 1 gives 0x5B5B and 255 gives 0xA5A5.
  for (int i = 0; i < 256; ++i) p[i] = static_cast<uint16_t>(i * 0x0101 ^ 0x5A5A);
  return p;
}

// An unpacked sheet of the kind with one frame of width x height covering
// all of it, and that frame's pixels as GetImage delivers them.
struct Sheet {
  Bytes unpacked;
  Bytes expected;
  Bytes palette;  // kind 2: the palette block
};

// Builds the input and the expected output from the same pixels. The conversions are written out
// here, so the verify step compares the plugin with an independent result.
Sheet makeSheet(int kind, uint32_t width, uint32_t height, bool flat = false) {
  Sheet s;
  if (kind == 0) {
    // width and height are multiples of 256: TW x TH tiles.
    const std::vector<uint16_t> image = flat ? flatTexture(width, height) : texture(width, height, 11);
    plughost::writers::AtlasSheet a;
    // Both sides must fit a signed 16-bit field; the largest tiled sheet registered is 8192 x
    // 4096.
    a.frames.push_back({0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)});
    a.sheetWidth = static_cast<int16_t>(width);
    a.sheetHeight = static_cast<int16_t>(height);
    // Only the stored sheet is put in tile order. The expected pixels below are built from the
    // image row by row, so a tile put in the wrong place shows up as a difference.
    a.tiles = plughost::writers::tileOrder(image, width / 256, height / 256);
    s.unpacked = plughost::writers::writeAtlasSheet(a);
    s.expected.resize(image.size() * 4);
    for (size_t i = 0; i < image.size(); ++i) {
      const uint16_t w = image[i];
      // Each four-bit field becomes the high half of a byte and the low half stays zero, so 15
      // gives 0xF0 and not 0xFF. The topmost field goes last: the word 0xF123 becomes 10 20 30 F0.
      s.expected[4 * i] = static_cast<uint8_t>(((w >> 8) & 0x0F) << 4);
      s.expected[4 * i + 1] = static_cast<uint8_t>(((w >> 4) & 0x0F) << 4);
      s.expected[4 * i + 2] = static_cast<uint8_t>((w & 0x0F) << 4);
      s.expected[4 * i + 3] = static_cast<uint8_t>(((w >> 12) & 0x0F) << 4);
    }
    return s;
  }
  plughost::writers::SpanSheet sheet;
  sheet.kind = static_cast<uint8_t>(kind);
  plughost::writers::SpanFrame f;
  f.width = static_cast<int32_t>(width);
  f.height = static_cast<int32_t>(height);
  // One span per row, from x = 0 over the full width, so the frame has no gaps and every pixel is
  // stored.
  for (uint32_t y = 0; y < height; ++y) f.spans.push_back({0, static_cast<int32_t>(y), width});
  if (kind == 1) {
    const std::vector<uint16_t> words = flat ? flatTexture(width, height) : texture(width, height, 12);
    f.pixels = plughost::writers::wordBytes(words);
    s.expected.resize(words.size() * 3);
    for (size_t i = 0; i < words.size(); ++i) {
      const uint16_t w = words[i];
      // The 5, 6 and 5 bits move to the top of their bytes and the low bits stay zero. The word
      // 0x1234 becomes 10 44 A0.
      s.expected[3 * i] = static_cast<uint8_t>((w >> 8) & 0xF8);
      s.expected[3 * i + 1] = static_cast<uint8_t>((w >> 3) & 0xFC);
      s.expected[3 * i + 2] = static_cast<uint8_t>((w << 3) & 0xF8);
    }
  } else {
    sheet.palette = palette565();
    f.pixels = flat ? flatIndices(width, height) : indices(width, height, 13);
    // For an indexed sheet the expected pixels are the indices themselves; the colours are checked
    // separately through the palette block.
    s.expected = f.pixels;
    // Zeroing first matters because the loop writes only bytes 1 to 3 of each entry, and byte 0 is
    // expected to be zero. Entry 0, the word 0x5A5A, becomes 00 58 48 D0.
    s.palette.assign(kPaletteBytes, 0);
    for (size_t k = 0; k < 256; ++k) {
      const uint16_t w = sheet.palette[k];
      s.palette[4 * k + 1] = static_cast<uint8_t>((w >> 8) & 0xF8);
      s.palette[4 * k + 2] = static_cast<uint8_t>((w >> 3) & 0xFC);
      s.palette[4 * k + 3] = static_cast<uint8_t>((w << 3) & 0xF8);
    }
  }
  sheet.frames.push_back(std::move(f));
  s.unpacked = plughost::writers::writeSpanSheet(sheet);
  return s;
}

// A sheet of about mib MiB unpacked, 4096 pixels wide (kind 0: 8192).
Sheet sheetOfSize(int kind, uint32_t mib, bool flat) {
  const uint64_t bytes = uint64_t{mib} << 20;
  switch (kind) {
    // Two bytes a pixel: 4, 16 and 64 MiB give heights of 256, 1024 and 4096. A tiled sheet needs
    // a multiple of 256, so mib has to be a multiple of 4 for this kind.
    case 0: return makeSheet(0, 8192, static_cast<uint32_t>(bytes / 2 / 8192), flat);
    case 1: return makeSheet(1, 4096, static_cast<uint32_t>(bytes / 2 / 4096), flat);
    default: return makeSheet(2, 4096, static_cast<uint32_t>(bytes / 4096), flat);
  }
}

// Owns the decompressor and frees it once, so it is shared by pointer; a copy would free the same
// decompressor again.
struct OpenFixture {
  Bytes packed;  // the declared length and the zlib stream
  uint32_t unpackedSize = 0;
  libdeflate_decompressor* inflater = nullptr;
  ~OpenFixture() {
    if (inflater) libdeflate_free_decompressor(inflater);
  }
};

// Open from memory, or (fromFile) from a file that the plugin reads itself.
Workload openWorkload(int kind, uint32_t mib, bool flat, bool fromFile = false) {
  auto fx = std::make_shared<OpenFixture>();
  {
    // The scope frees the unpacked sheet and its expected pixels before anything is measured; only
    // the packed bytes and the length are kept.
    Sheet s = sheetOfSize(kind, mib, flat);
    fx->unpackedSize = static_cast<uint32_t>(s.unpacked.size());
    fx->packed = plughost::writers::packSheet(s.unpacked);
  }
  // Allocated once and reused by the peer's runs, so its set-up is not in the libdeflate time,
  // while uncompress prepares its state in each call.
  fx->inflater = libdeflate_alloc_decompressor();
  expect(fx->inflater != nullptr, "libdeflate_alloc_decompressor failed");
  const Plugin& tilesheet = plugin("tilesheet");
  const int32_t mode = fromFile ? 0 : 1;
  // The file name carries the kind but not the size, so building the next workload of the same
  // kind replaces the file. Each must therefore be run before the next one is built.
  const std::u16string path =
      fromFile ? pluginPath(writeScratch("bench" + std::to_string(kind) + ".dtx", fx->packed)) : u"bench.dtx";

  Workload w;
  // The exact unpacked length, which is a little more than the nominal MiB because the sheet holds
  // more than its pixels.
  w.scale = fx->unpackedSize;
  w.bytes = fx->unpackedSize;
  w.plugin = [fx, &tilesheet, path, mode] {
    PluginHandle handle = nullptr;
    int32_t kindOut = -1;
    const ResultCode code = tilesheet.open(&handle, &kindOut, mode, asWide(path), fx->packed.data(),
                                           static_cast<int32_t>(fx->packed.size()));
    expect(code == ResultCode::Ok, "tilesheet Open failed");
    tilesheet.close(handle);
  };
  // Checks only that the sheet opens with one frame; the pixels are compared in imageWorkload.
  w.verify = [fx, &tilesheet, path, mode] {
    PluginHandle handle = nullptr;
    int32_t kindOut = -1;
    const ResultCode code = tilesheet.open(&handle, &kindOut, mode, asWide(path), fx->packed.data(),
                                           static_cast<int32_t>(fx->packed.size()));
    expect(code == ResultCode::Ok, "tilesheet Open failed");
    ImageInfo info{};
    const ResultCode infoCode = tilesheet.getImageInfo(handle, &info, -1);
    // Closed before the result is checked, so a wrong answer does not leave the handle open.
    tilesheet.close(handle);
    expect(infoCode == ResultCode::Ok && info.imageCount == 1, "tilesheet reports another frame count");
  };
  // The stream alone into a new buffer of the declared length.
  w.fresh = [fx] {
    std::unique_ptr<uint8_t[]> out(new uint8_t[fx->unpackedSize]);
    // uncompress reads this as the room available and overwrites it with the bytes produced, so it
    // has to be set again on each run.
    uLongf length = fx->unpackedSize;
    // The first 4 bytes are the declared length; the zlib stream begins behind them.
    const int z = uncompress(out.get(), &length, fx->packed.data() + 4, static_cast<uLong>(fx->packed.size() - 4));
    expect(z == Z_OK && length == fx->unpackedSize, "uncompress failed");
  };
  w.peer = [fx] {
    std::unique_ptr<uint8_t[]> out(new uint8_t[fx->unpackedSize]);
    size_t produced = 0;
    // When given a place for the produced count, libdeflate reports success even if the output is
    // shorter than the buffer, so the count is compared as well.
    const libdeflate_result r = libdeflate_zlib_decompress(fx->inflater, fx->packed.data() + 4, fx->packed.size() - 4,
                                                           out.get(), fx->unpackedSize, &produced);
    expect(r == LIBDEFLATE_SUCCESS && produced == fx->unpackedSize, "libdeflate failed");
  };
  w.peerName = "libdeflate";
  w.boundName = "zlib uncompress of the stream into a new buffer (no warm line)";
  w.keep = fx;
  return w;
}

struct ImageFixture {
  std::shared_ptr<Handle> sheet;
  Sheet s;
  std::unique_ptr<WarmBuffer> warm, warmPalette;
};

Workload imageWorkload(int kind, uint32_t side) {
  auto fx = std::make_shared<ImageFixture>();
  fx->s = makeSheet(kind, side, side);
  // Opened once during set-up, so the measured lambda contains only the GetImage call and the
  // handling of its blocks.
  fx->sheet = openMemory(plugin("tilesheet"), "bench.dtx", plughost::writers::packSheet(fx->s.unpacked, {}, 1));
  // The unpacked sheet is no longer needed once it is packed; dropping it keeps large fixtures
  // smaller.
  fx->s.unpacked = {};
  // Four, three or one byte a pixel for kinds 0, 1 and 2: at a side of 1024 that is 4,194,304,
  // 3,145,728 or 1,048,576 bytes.
  const size_t n = fx->s.expected.size();
  fx->warm = std::make_unique<WarmBuffer>(n);
  fx->warmPalette = std::make_unique<WarmBuffer>(kPaletteBytes);
  const bool indexed = kind == 2;

  Workload w;
  // Scale counts pixels and is equal for the three kinds at one side, while bytes follows the
  // output format.
  w.scale = static_cast<double>(side) * side;
  w.bytes = n;
  w.plugin = [fx] {
    ImageHeader header{};
    ImageBuffers buffers{};
    const ResultCode code = fx->sheet->plugin->getImage(fx->sheet->handle, &header, &buffers, 0);
    // Both outputs are wrapped, also for kinds without a palette, where the pointer keeps its
    // initial null unless the plugin sets it.
    Block pixels(code == ResultCode::Ok ? buffers.pixels : nullptr);
    Block palette(code == ResultCode::Ok ? buffers.palette : nullptr);
    expect(code == ResultCode::Ok, "tilesheet GetImage failed");
  };
  w.verify = [fx, indexed] {
    ImageHeader header{};
    ImageBuffers buffers{};
    const ResultCode code = fx->sheet->plugin->getImage(fx->sheet->handle, &header, &buffers, 0);
    Block pixels(code == ResultCode::Ok ? buffers.pixels : nullptr);
    Block palette(code == ResultCode::Ok ? buffers.palette : nullptr);
    expect(code == ResultCode::Ok, "tilesheet GetImage failed");
    expect(pixels.copy() == fx->s.expected, "tilesheet pixels differ from the conversion rules");
    if (indexed) expect(palette.copy() == fx->s.palette, "tilesheet palette differs");
  };
  // Copies pixels that are already converted, so the bound holds the cost of new memory and of
  // moving the bytes, but no conversion.
  w.fresh = [fx, n, indexed] {
    Block pixels = freshBlock(n);
    std::memcpy(bytesOf(pixels), fx->s.expected.data(), n);
    if (indexed) {
      Block palette = freshBlock(kPaletteBytes);
      std::memcpy(bytesOf(palette), fx->s.palette.data(), kPaletteBytes);
    }
  };
  // The same copies into buffers kept between runs, which leaves out allocation and first-touch
  // costs.
  w.warm = [fx, n, indexed] {
    std::memcpy(fx->warm->data(), fx->s.expected.data(), n);
    if (indexed) std::memcpy(fx->warmPalette->data(), fx->s.palette.data(), kPaletteBytes);
  };
  w.boundName = indexed ? "memcpy of the indices and the palette into fresh blocks"
                        : "memcpy of the output bytes into a fresh block";
  w.keep = fx;
  return w;
}

const char* kindName(int kind) {
  switch (kind) {
    case 0: return "kind 0 (4-4-4-4, tiled)";
    case 1: return "kind 1 (5-6-5)";
    default: return "kind 2 (indexed)";
  }
}

}  // namespace

void registerTilesheet() {
  // Two textures, three kinds and three sizes make 18 workloads; the flat sheets pack tightly, so
  // they show the inflater at another ratio than the noisy ones.
  for (bool flat : {false, true})
    for (int kind : {0, 1, 2})
      for (uint32_t mib : {4u, 16u, 64u})
        add(std::string("tilesheet Open ") + kindName(kind) + (flat ? ", flat colours" : ""),
            mibLabel(uint64_t{mib} << 20), [kind, mib, flat] { return openWorkload(kind, mib, flat); });
  // From a file the stream is read as it is inflated; the bounds still start from the bytes in memory.
  for (int kind : {0, 1, 2})
    for (uint32_t mib : {4u, 16u, 64u})
      add(std::string("tilesheet Open from a file ") + kindName(kind), mibLabel(uint64_t{mib} << 20),
          [kind, mib] { return openWorkload(kind, mib, false, true); });
  // The sides are multiples of 256, as the tiled kind requires.
  for (int kind : {0, 1, 2})
    for (uint32_t side : {1024u, 2048u, 4096u})
      add(std::string("tilesheet GetImage ") + kindName(kind), pixelsLabel(side, side),
          [kind, side] { return imageWorkload(kind, side); });
}
