// The unpacking in steps against one call of zlib's uncompress into a buffer
// of the declared length (and the plain tile reordering after it): the same
// verdict and the same sheet for the committed corpus and for streams that
// are cut, mutated, followed by other bytes, or declared longer or shorter
// than they are; the stream delivered whole and in pieces of every size
// from one byte up, as a file is read.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "sheet_format.h"
#include "sheet_unpack.h"
#include "sheet_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using plughost::writers::AtlasSheet;
using plughost::writers::SpanSheet;

// A packed file's declared length and stream.
struct Packed {
  int32_t declared;
  Bytes stream;
};
Packed split(const Bytes& file) {
  int32_t declared;
  std::memcpy(&declared, file.data(), 4);
  return {declared, Bytes(file.begin() + 4, file.end())};
}

// The reference: uncompress into a buffer of the declared length, then the
// stored tiles rewritten into one plain image through a scratch copy of the
// area. The buffer is cut to what deflate can at most produce from the
// stream (1032 bytes a byte), which changes no result and keeps a declared
// 2 GiB from being allocated here.
struct Outcome {
  bool ok = false;
  Bytes sheet;
};
Outcome reference(const Packed& p) {
  Outcome o;
  if (p.declared < 0) return o;
  const uint64_t most = 1032 * (uint64_t{p.stream.size()} + 1);
  o.sheet.resize(static_cast<size_t>(std::min<uint64_t>(static_cast<uint32_t>(p.declared), most)));
  uLongf produced = static_cast<uLongf>(o.sheet.size());
  Bytes one(1);  // uncompress needs a place to write even for a length of 0
  const int z = uncompress(o.sheet.empty() ? one.data() : o.sheet.data(), &produced, p.stream.data(),
                           static_cast<uLong>(p.stream.size()));
  if (z != Z_OK) return o;
  o.ok = true;
  o.sheet.resize(o.sheet.empty() ? 0 : produced);
  const auto header = readSheetHeader(ByteView(o.sheet.data(), o.sheet.size()));
  if (!header || !header->accepted() || header->kind != 0 || header->frameCount < 0) return o;
  const uint64_t at = atlasDimensionsOffset(header->frameCount);
  const auto d = readAtlasDimensions(ByteView(o.sheet.data(), o.sheet.size()), at);
  const uint64_t area = at + kAtlasDimensionBytes;
  if (!d || area + d->areaBytes() > o.sheet.size()) return o;
  const uint64_t imageRow = uint64_t{d->tileColumns} * kTileRowBytes;
  Bytes scratch(static_cast<size_t>(d->areaBytes()));
  const uint8_t* from = o.sheet.data() + area;
  for (uint32_t ty = 0; ty < d->tileRows; ++ty)
    for (uint32_t tx = 0; tx < d->tileColumns; ++tx)
      for (uint32_t r = 0; r < kTileSide; ++r, from += kTileRowBytes)
        std::memcpy(scratch.data() + (uint64_t{ty} * kTileSide + r) * imageRow + uint64_t{tx} * kTileRowBytes, from,
                    kTileRowBytes);
  std::copy(scratch.begin(), scratch.end(), o.sheet.begin() + static_cast<std::ptrdiff_t>(area));
  return o;
}

// What Open refuses whatever the unpacking gives: the sheet checks that
// follow the unpacking.
bool refusedAnyway(const Bytes& sheet) {
  SheetHandle handle;
  handle.sheetData = HeapBytes::allocate(sheet.size());
  std::copy(sheet.begin(), sheet.end(), handle.sheetData.data());
  return !buildSheet(handle);
}

// The stream in pieces whose sizes run through sizes in turn; fails instead
// of delivering piece number failAt (from 0).
class Pieces final : public StreamPieces {
 public:
  Pieces(const Bytes& stream, std::vector<size_t> sizes, size_t failAt = SIZE_MAX)
      : stream_(stream), sizes_(std::move(sizes)), failAt_(failAt) {}
  std::optional<ByteView> next() override {
    if (delivered_ == failAt_) return std::nullopt;
    const size_t n = std::min(sizes_[delivered_++ % sizes_.size()], stream_.size() - at_);
    const ByteView piece(stream_.data() + at_, n);
    at_ += n;
    return piece;
  }
  size_t read() const { return at_; }

 private:
  const Bytes& stream_;
  std::vector<size_t> sizes_;
  size_t failAt_, at_ = 0, delivered_ = 0;
};

std::optional<HeapBytes> unpackWhole(const Packed& p) {
  StreamInMemory whole(ByteView(p.stream.data(), p.stream.size()));
  return unpackSheet(whole, static_cast<uint32_t>(p.stream.size()), p.declared);
}

// Tiny pieces among large ones: every place where inflate can run out of input.
const std::vector<size_t> kPieceSizes = {1, 3, 65536, 2, 7, 1000, 1, 131072};

void expectSameAsUncompress(const Packed& p, const std::string& what) {
  SCOPED_TRACE(what);
  const Outcome want = reference(p);
  const bool accepted = want.ok && !refusedAnyway(want.sheet);
  Pieces pieces(p.stream, kPieceSizes);
  const std::pair<const char*, std::optional<HeapBytes>> results[] = {
      {"whole", unpackWhole(p)},
      {"in pieces", unpackSheet(pieces, static_cast<uint32_t>(p.stream.size()), p.declared)}};
  for (const auto& [how, got] : results) {
    SCOPED_TRACE(how);
    if (!want.ok || accepted) {
      ASSERT_EQ(got.has_value(), accepted);
    } else if (!got) {
      continue;  // refused by Open in any case: the unpacking may refuse it first
    }
    if (got) {
      ASSERT_TRUE(want.ok);
      ASSERT_EQ(got->size(), want.sheet.size());
      EXPECT_TRUE(std::equal(want.sheet.begin(), want.sheet.end(), got->data()));
    }
  }
}

Bytes corpusFile(const char* name) {
  std::ifstream in(std::filesystem::path(ORVA_TILESHEET_CORPUS) / name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A kind-0 sheet of 2 x 2 tiles whose every word says where it lies, one
// that packs hard to a few hundred bytes, and the span kinds.
std::vector<std::pair<std::string, Bytes>> sheets() {
  AtlasSheet atlas;
  atlas.frames = {{0, 0, 512, 512}, {3, 5, 7, 9}};
  atlas.sheetWidth = 0x0200;
  atlas.sheetHeight = 0x0200;
  for (uint32_t t = 0; t < 4; ++t)
    for (uint32_t i = 0; i < 65536; ++i) atlas.tiles.push_back(static_cast<uint16_t>(t << 14 | (i * 7 & 0x3FFF)));
  AtlasSheet flat;
  flat.sheetWidth = 0x0300;
  flat.sheetHeight = 0x0100;
  flat.tiles.assign(3 * 65536, 0xF0F0);
  flat.tiles.push_back(0x1234);  // a word past the area: what follows it is unpacked in place
  SpanSheet span;
  span.frames.push_back(plughost::writers::rowSpanFrame(3, 2, plughost::writers::wordBytes({1, 2, 3, 4, 5, 6})));
  SpanSheet indexed;
  indexed.kind = 2;
  indexed.frames.push_back(plughost::writers::rowSpanFrame(4, 1, {1, 2, 3, 4}));
  return {{"atlas 2 x 2", writeAtlasSheet(atlas)},
          {"flat atlas 3 x 1", writeAtlasSheet(flat)},
          {"span565", writeSpanSheet(span)},
          {"indexed", writeSpanSheet(indexed)}};
}

TEST(SheetUnpack, CorpusAndWrittenSheetsUnpackAsUncompressDoes) {
  std::vector<std::pair<std::string, Packed>> packed;
  for (const char* name : {"atlas.dtx", "indexed.dtx", "span565.dtx", "span565_stored.dtx", "span565_wide.dtx"}) {
    const Bytes file = corpusFile(name);
    ASSERT_GE(file.size(), 24u) << name;
    packed.push_back({name, split(file)});
  }
  for (const auto& [name, sheet] : sheets())
    for (int level : {0, 1, 9})
      packed.push_back(
          {name + " level " + std::to_string(level), split(plughost::writers::packSheet(sheet, {}, level))});

  for (const auto& [name, p] : packed) {
    const auto length = static_cast<int32_t>(reference({INT32_MAX, p.stream}).sheet.size());
    expectSameAsUncompress(p, name);
    for (int32_t declared : {length - 1, length + 1, length + 100000, 0, 5, 6, 14, -1, INT32_MIN, INT32_MAX})
      expectSameAsUncompress({declared, p.stream}, name + " declared " + std::to_string(declared));
    for (size_t cut : {p.stream.size() / 2, p.stream.size() - 1, p.stream.size() - 4, size_t{2}})
      expectSameAsUncompress({p.declared, Bytes(p.stream.begin(), p.stream.begin() + static_cast<std::ptrdiff_t>(cut))},
                             name + " cut to " + std::to_string(cut));
    Bytes trailing = p.stream;
    trailing.insert(trailing.end(), {0x78, 0x9C, 0xFF, 0x00, 0x13});
    expectSameAsUncompress({p.declared, trailing}, name + " with bytes after its end");
  }
}

TEST(SheetUnpack, MutatedStreamsUnpackAsUncompressDoes) {
  std::mt19937 random(14);
  for (const auto& [name, sheet] : sheets()) {
    const Packed p = split(plughost::writers::packSheet(sheet, {}, 6));
    for (int round = 0; round < 300; ++round) {
      Packed m = p;
      const int flips = 1 + round % 3;
      for (int k = 0; k < flips; ++k) m.stream[random() % m.stream.size()] ^= static_cast<uint8_t>(1 + random() % 255);
      if (round % 5 == 0) m.declared += static_cast<int32_t>(random() % 600) - 300;
      expectSameAsUncompress(m, name + " mutation " + std::to_string(round));
      if (HasFatalFailure()) return;
    }
  }
}

TEST(SheetUnpack, PresetDictionaryIsRefused) {
  const Bytes sheet = sheets()[2].second;
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, 6), Z_OK);
  const Bytes dictionary = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size())), Z_OK);
  Bytes stream(deflateBound(&z, static_cast<uLong>(sheet.size())));
  z.next_in = const_cast<Bytef*>(sheet.data());
  z.avail_in = static_cast<uInt>(sheet.size());
  z.next_out = stream.data();
  z.avail_out = static_cast<uInt>(stream.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  stream.resize(z.total_out);
  deflateEnd(&z);
  const Packed p{static_cast<int32_t>(sheet.size()), stream};
  EXPECT_FALSE(reference(p).ok);
  EXPECT_FALSE(unpackWhole(p));
}

// A kind-0 stream that ends inside the pixel area it declares, at a tile's
// end and in the middle of one: refused (Open would refuse the short sheet).
TEST(SheetUnpack, AtlasStreamEndingInsideItsAreaIsRefused) {
  Bytes sheet = sheets()[0].second;
  const size_t area = 6 + 2 * 40 + 8;
  for (size_t end : {area + kTileBytes, area + kTileBytes + 1000, area + 4 * size_t{kTileBytes} - 2}) {
    SCOPED_TRACE(end);
    const Bytes cut(sheet.begin(), sheet.begin() + static_cast<std::ptrdiff_t>(end));
    const Packed p = split(plughost::writers::packSheet(cut, static_cast<int32_t>(sheet.size())));
    ASSERT_TRUE(reference(p).ok);
    EXPECT_FALSE(unpackWhole(p));
  }
}

// A sheet whose header or head Open refuses is refused after the first
// piece, the rest of the stream never read; a read that fails at any piece
// refuses the stream, and the last piece is taken only when inflate needs it.
TEST(SheetUnpack, HeadDecidesBeforeTheRestIsRead) {
  const Bytes good = sheets()[0].second;  // 2 x 2 tiles, 2 frames
  const auto refusedHead = [&](auto edit) {
    Bytes sheet = good;
    edit(sheet);
    return split(plughost::writers::packSheet(sheet, static_cast<int32_t>(good.size()), 0));  // stored: no early end
  };
  struct Case {
    const char* what;
    Packed packed;
  };
  const std::vector<Case> cases = {
      {"version 7", refusedHead([](Bytes& s) { s[0] = 7; })},
      {"kind 3", refusedHead([](Bytes& s) { s[1] = 3; })},
      {"negative frame count", refusedHead([](Bytes& s) { plughost::writers::setU32(s, 2, 0x80000000u); })},
      {"records past the declared length", refusedHead([](Bytes& s) { plughost::writers::setU32(s, 2, 20000); })},
      {"kind 1: records past the declared length", refusedHead([](Bytes& s) {
         s[1] = 1;
         plughost::writers::setU32(s, 2, 20000);
       })},
      {"kind 0: area past the declared length", refusedHead([](Bytes& s) { s[6 + 2 * 40 + 5] = 3; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(reference(c.packed).ok);
    Pieces pieces(c.packed.stream, {4096});
    EXPECT_FALSE(unpackSheet(pieces, static_cast<uint32_t>(c.packed.stream.size()), c.packed.declared));
    EXPECT_LE(pieces.read(), 4096u);
  }

  const Packed p = split(plughost::writers::packSheet(good, {}, 0));
  for (size_t failAt : {size_t{0}, size_t{1}, p.stream.size() / 4096 - 1}) {
    SCOPED_TRACE(failAt);
    Pieces pieces(p.stream, {4096}, failAt);
    EXPECT_FALSE(unpackSheet(pieces, static_cast<uint32_t>(p.stream.size()), p.declared));
  }
  Pieces trailing(p.stream, {p.stream.size()}, 1);  // a second piece would fail
  EXPECT_TRUE(unpackSheet(trailing, static_cast<uint32_t>(p.stream.size()), p.declared));
}

}  // namespace
