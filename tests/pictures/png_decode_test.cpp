// The PNG decoder on files of our own encoder and on files built chunk by
// chunk: every form the encoder writes, the forms it does not (low and 16-bit
// depths, grey, keys, split and empty IDAT, ancillary chunks), and damaged
// files, each refused for its own reason. Runs in every build.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "apng_encode.h"
#include "fixtures.h"
#include "png_chunks.h"
#include "png_decode.h"
#include "png_encode.h"
#include "test_support.h"

using namespace plughost::pictures;

namespace {

// One chunk as a test wants it written: a four-letter type and its data. Length and CRC are left
// out because the chunk writer behind fileOf supplies them, so a test that needs a wrong length or
// CRC has to patch the finished bytes.
struct RawChunk {
  std::string type;
  Bytes data;
};

// One complete zlib stream at level 9. The buffer starts at compressBound, the most the stream can
// need, and compress2 then sets size to the bytes really written, so the resize has to come after
// the call.
Bytes deflated(const Bytes& raw) {
  uLongf size = compressBound(raw.size());
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, raw.data(), raw.size(), 9), Z_OK);
  out.resize(size);
  return out;
}

// Writes the signature and then the chunks exactly in the order given. Nothing here looks at
// order, count or content, which is what lets the tests build files with a missing IHDR, a second
// PLTE or data in IEND.
Bytes fileOf(const std::vector<RawChunk>& chunks) {
  Bytes file;
  PngChunks png(file);
  png.signature();
  for (const RawChunk& chunk : chunks) png.chunk(chunk.type.c_str(), chunk.data.data(), chunk.data.size());
  return file;
}

// The 13 data bytes of an IHDR: two big-endian sizes, then depth, colour type, compression 0,
// filter method 0 and interlace. Values go in unchecked, so a test can ask for depth 3 or a width
// of 2^31.
Bytes header(uint32_t width, uint32_t height, uint8_t depth, uint8_t type, uint8_t interlace = 0) {
  Bytes data;
  putBigEndian32(data, width);
  putBigEndian32(data, height);
  data.insert(data.end(), {depth, type, 0, 0, interlace});
  return data;
}

// A plain image: IHDR, the chunks between, IDAT of the rows (each already
// holding its filter byte), IEND.
Bytes imageFile(const Bytes& ihdr, const std::vector<RawChunk>& between, const Bytes& rows) {
  // The size claimed in ihdr and the length of rows are not compared, so a caller may make them
  // disagree on purpose.
  std::vector<RawChunk> chunks{{"IHDR", ihdr}};
  chunks.insert(chunks.end(), between.begin(), between.end());
  chunks.push_back({"IDAT", deflated(rows)});
  chunks.push_back({"IEND", {}});
  return fileOf(chunks);
}

// Limits left out are the decoder's defaults; the limit test passes its own.
PngError decode(const Bytes& file, PngImage& image, const PngLimits& limits = {}) {
  return decodePng(file.data(), file.size(), image, limits);
}

}  // namespace

// Encodes a picture, decodes the file and compares with expectedRgba, which works from the source
// picture and not from the file. The cases cover stored data, several filter choices, a key colour
// and index 0 made transparent.
TEST(PngDecode, ReadsBackEveryFormOfOurEncoder) {
  struct Case {
    const char* name;
    ColourType type;
    uint32_t width, height;
    Transparency transparency;
    int level;
  };
  const Case cases[] = {
      {"rgb stored", ColourType::Rgb, 37, 13, {}, 0},
      {"rgb sub filter", ColourType::Rgb, 37, 13, {}, 2},
      {"rgb adaptive filters", ColourType::Rgb, 37, 13, {}, 9},
      {"rgb with a key colour", ColourType::Rgb, 30, 9, {false, 0x000000}, 6},
      {"rgba", ColourType::Rgba, 50, 17, {}, 9},
      {"rgba one pixel", ColourType::Rgba, 1, 1, {}, 6},
      {"indexed opaque", ColourType::Indexed, 16, 3, {}, 9},
      {"indexed, entry 0 transparent", ColourType::Indexed, 31, 12, {true, {}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The seed comes from the size, so a failing case gives the same picture on the next run.
    const Picture source = makePicture(c.type, c.width, c.height, c.width + c.height);
    Bytes file;
    std::string error;
    ASSERT_TRUE(encodePng(source.view(), {c.level, c.transparency}, file, error)) << error;
    PngImage image;
    ASSERT_EQ(decode(file, image), PngError::Ok);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.rgba(), expectedRgba(source.view(), c.transparency));
    // Calls rgba() on a temporary copy, the case in which pixels may be taken over instead of
    // copied. The result must equal that of the named image, which is still needed below.
    EXPECT_EQ(PngImage(image).rgba(), image.rgba()) << "from an image about to go";
    EXPECT_EQ(image.paletted(), c.type == ColourType::Indexed);
    if (image.paletted()) {
      EXPECT_EQ(image.pixels, source.pixels);
      // An ASSERT, because the loop below indexes 256 entries.
      ASSERT_EQ(image.palette.size(), 256u);
      for (size_t i = 0; i < 256; ++i) {
        // The source palette holds four bytes an entry with the colour in bytes 1 to 3, so byte 0
        // is skipped: entry 2 starts at byte 8 and its red is byte 9.
        const uint8_t* entry = source.palette.data() + 4 * i;
        const uint8_t alpha = c.transparency.indexZero && i == 0 ? 0 : 255;
        EXPECT_EQ(image.palette[i], (PngColour{entry[1], entry[2], entry[3], alpha})) << i;
      }
    }
  }
}

// The two frames have the same size but different seeds, so a decoder that returned the second
// frame, or mixed frame data into the image, would fail the pixel comparison.
TEST(PngDecode, AnAnimationGivesItsDefaultImage) {
  const Picture first = makePicture(ColourType::Rgba, 9, 7, 1), second = makePicture(ColourType::Rgba, 9, 7, 2);
  const PixelView frames[] = {first.view(), second.view()};
  Bytes file;
  std::string error;
  ASSERT_TRUE(encodeAnimation(frames, {}, file, error)) << error;
  PngImage image;
  ASSERT_EQ(decode(file, image), PngError::Ok);
  EXPECT_EQ(image.pixels, first.pixels);
}

// Each file is written out by hand together with the RGBA it must give, so the expected values do
// not depend on the encoder or on another decoder.
TEST(PngDecode, DepthsKeysAndChunkLayoutsTheEncoderDoesNotWrite) {
  struct Case {
    const char* name;
    Bytes file;
    Bytes rgba;
  };
  // 16-bit grey keyed at 0x1234: the key is matched on all 16 bits (0x1299
  // shares its high byte and stays opaque); samples round to the nearest 8
  // bits (0x1299 to 0x13, where its high byte is 0x12).
  const Bytes grey16Rows = {0, 0x12, 0x34, 0x12, 0x99, 0xff, 0xff, 0x80, 0x80};
  // 2-bit grey, 3 pixels in a byte whose last bits are padding, key 2.
  const Bytes grey2Rows = {0, 0b00011011, 0, 0b11100100};
  // 1-bit paletted, 2 entries with a partial tRNS.
  const Bytes palette2 = {10, 20, 30, 40, 50, 60};
  // The top three bits of each byte are the pixels, so the rows read 0 1 0 and 1 0 1. The tRNS of
  // one byte gives entry 0 alpha 7, and entry 1, which it does not reach, stays at 255.
  const Bytes indexRows = {0, 0b01000000, 0, 0b10100000};
  // rgb 16-bit keyed: the key's three samples must all match.
  const Bytes rgb16Rows = {0, 1, 0, 2, 0, 3, 0, 1, 0, 2, 0, 4, 0};
  // The samples are 0x0100, 0x0200 and 0x0300. The second pixel of the row ends in 0x0400, so it
  // agrees with the key in two samples and must stay opaque.
  const Bytes rgb16Key = {1, 0, 2, 0, 3, 0};
  // IDAT split into one-byte chunks, with empty ones and ancillary chunks about.
  const Bytes rgbaRows = {0, 1, 2, 3, 4, 5, 6, 7, 8, 2, 1, 1, 1, 1, 1, 1, 1, 1};
  // The first IDAT is empty, so the decoder has to accept a chunk that adds nothing before the
  // zlib stream has begun. The tEXt before it is to be passed over.
  std::vector<RawChunk> split{{"IHDR", header(2, 2, 8, 6)}, {"tEXt", {'a', 0, 'b'}}, {"IDAT", {}}};
  // With one byte a chunk, even the two-byte zlib header is split, so inflating has to carry its
  // state from one IDAT to the next.
  for (const uint8_t byte : deflated(rgbaRows)) split.push_back({"IDAT", {byte}});
  // Another empty IDAT closes the run. The small first letter of zzZz marks it as ancillary, so an
  // unknown type must be skipped here, where ABCD is refused in a later test.
  split.insert(split.end(), {{"IDAT", {}}, {"zzZz", {9, 9}}, {"IEND", {}}});
  // Low depths scale to the full range: a 2-bit sample is multiplied by 85, so 0b00011011 gives 0,
  // 85 and 170 and its last two bits are padding. The keyed value 2 keeps its grey of 170 and gets
  // alpha 0.
  const Case cases[] = {
      {"grey 16-bit, key and rounding",
       imageFile(header(4, 1, 16, 0), {{"tRNS", {0x12, 0x34}}}, grey16Rows),
       {0x12, 0x12, 0x12, 0, 0x13, 0x13, 0x13, 255, 255, 255, 255, 255, 0x80, 0x80, 0x80, 255}},
      {"grey 2-bit, scaled, key 2",
       imageFile(header(3, 2, 2, 0), {{"tRNS", {0, 2}}}, grey2Rows),
       {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 0, 255, 255, 255, 255, 170, 170, 170, 0, 85, 85, 85, 255}},
      {"paletted 1-bit, partial tRNS",
       imageFile(header(3, 2, 1, 3), {{"PLTE", palette2}, {"tRNS", {7}}}, indexRows),
       {10, 20, 30, 7, 40, 50, 60, 255, 10, 20, 30, 7, 40, 50, 60, 255, 10, 20, 30, 7, 40, 50, 60, 255}},
      {"rgb 16-bit keyed", imageFile(header(2, 1, 16, 2), {{"tRNS", rgb16Key}}, rgb16Rows), {1, 2, 3, 0, 1, 2, 4, 255}},
      {"grey alpha 8-bit", imageFile(header(2, 1, 8, 4), {}, {0, 9, 8, 7, 6}), {9, 9, 9, 8, 7, 7, 7, 6}},
      {"split IDAT, empty IDAT, ancillary chunks",
       fileOf(split),
       {1, 2, 3, 4, 5, 6, 7, 8, 2, 3, 4, 5, 6, 7, 8, 9}},  // row 2 is Up-filtered
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PngImage image;
    ASSERT_EQ(decode(c.file, image), PngError::Ok);
    EXPECT_EQ(image.rgba(), c.rgba);
  }
}

TEST(PngDecode, ImagesAtDeflatesBestRatioAreNotTakenForShortData) {
  // All zero rows compress close to deflate's limit of 1032 to 1, the
  // bound below which image data is refused as too short.
  const uint32_t side = 2048;
  // Each row is one filter byte and 2048 grey samples, hence side + 1. The zeros also serve as
  // filter type 0.
  Bytes rows(size_t{side} * (side + 1), 0);
  PngImage image;
  const Bytes file = imageFile(header(side, side, 8, 0), {}, rows);
  ASSERT_EQ(decode(file, image), PngError::Ok);
  // Grey comes out as RGBA, four bytes a pixel, so the size is 2048 * 2048 * 4 = 16777216.
  EXPECT_EQ(image.pixels.size(), size_t{side} * side * 4);
}

namespace {

// A valid paletted file of every chunk kind that matters to the walk: PLTE,
// tRNS, an ancillary chunk, image data in two IDAT chunks.
const Bytes kPalette = {1, 2, 3, 4, 5, 6, 7, 8, 9};

// Two rows of three indices, 0 1 2 and 2 1 0, each behind filter byte 0. Later tests address these
// chunks by position: IHDR 0, PLTE 1, tRNS 2, tEXt 3, the IDAT pair 4 and 5, IEND 6. Changing the
// order here changes what those tests damage.
std::vector<RawChunk> validChunks() {
  const Bytes stream = deflated({0, 0, 1, 2, 0, 2, 1, 0});
  const Bytes firstHalf(stream.begin(), stream.begin() + 4), secondHalf(stream.begin() + 4, stream.end());
  return {{"IHDR", header(3, 2, 8, 3)}, {"PLTE", kPalette},   {"tRNS", {0}}, {"tEXt", {'k', 0, 'v'}},
          {"IDAT", firstHalf},          {"IDAT", secondHalf}, {"IEND", {}}};
}

}  // namespace

// The whole file must decode first; otherwise the refusals below could have some other cause than
// the damage.
TEST(PngDecode, AFileCutAnywhereOrWithADamagedCrcIsRefused) {
  const Bytes file = fileOf(validChunks());
  PngImage image;
  ASSERT_EQ(decode(file, image), PngError::Ok);
  EXPECT_EQ(image.pixels, (Bytes{0, 1, 2, 2, 1, 0}));
  // Stops one byte short of the full file. Up to seven bytes the signature is incomplete and the
  // answer is NotPng; from eight on the signature is whole and what is missing belongs to a chunk,
  // so even the bare signature is Truncated.
  for (size_t cut = 0; cut < file.size(); ++cut) {
    const Bytes part(file.begin(), file.begin() + static_cast<ptrdiff_t>(cut));
    EXPECT_EQ(decode(part, image), cut < 8 ? PngError::NotPng : PngError::Truncated) << "cut at " << cut;
  }
  // Each chunk's last CRC byte flipped, and a byte of each chunk's type or data.
  for (size_t end = 8, chunk = 0; end < file.size(); ++chunk) {
    const size_t length =
        size_t{file[end]} << 24 | size_t{file[end + 1]} << 16 | size_t{file[end + 2]} << 8 | file[end + 3];
    // Moves end past the chunk: 12 is its length field, type and CRC together. The length has to
    // be read before this step, while end still points at the chunk's start.
    end += 12 + length;
    // end - 1 is the last CRC byte. end - 5 is the last data byte or, in the empty IEND, the last
    // letter of the type.
    for (const size_t at : {end - 1, end - 5}) {
      Bytes damaged = file;
      damaged[at] ^= 0x20;  // keeps a letter a letter
      // BadCrc is expected even where the damaged byte would be wrong in itself, as the interlace
      // byte of IHDR turned to 0x20 would be. The CRC therefore has to be judged before the
      // chunk's content.
      EXPECT_EQ(decode(damaged, image), PngError::BadCrc) << "chunk " << chunk << ", byte " << at;
    }
  }
}

// Most cases change one thing in the valid file, so the error can be traced to that change. The
// exact code is compared, which also pins the order of the decoder's checks where a file has more
// than one thing wrong.
TEST(PngDecode, FilesThatBreakTheFormatAreRefusedForTheirReason) {
  using Chunks = std::vector<RawChunk>;
  // Starts from a fresh valid file on each call, so cases do not affect each other. The changed
  // chunk gets a matching CRC from fileOf, and the refusal must come from its content.
  auto replace = [](size_t index, RawChunk chunk) {
    Chunks chunks = validChunks();
    chunks[index] = std::move(chunk);
    return fileOf(chunks);
  };
  // The new chunk goes in front of the one at index, so index 6 places it after both IDATs and
  // before IEND.
  auto insert = [](size_t index, RawChunk chunk) {
    Chunks chunks = validChunks();
    chunks.insert(chunks.begin() + static_cast<ptrdiff_t>(index), std::move(chunk));
    return fileOf(chunks);
  };
  auto without = [](size_t index) {
    Chunks chunks = validChunks();
    chunks.erase(chunks.begin() + static_cast<ptrdiff_t>(index));
    return fileOf(chunks);
  };
  Bytes trailing = fileOf(validChunks());
  trailing.push_back(0);
  Bytes hugeLength = fileOf(validChunks());
  // The signature is 8 bytes and the IHDR chunk 4 + 4 + 13 + 4 = 25, so byte 33 is the high byte
  // of PLTE's length, which becomes 0x80000009.
  hugeLength[8 + 25] = 0x80;  // PLTE's length over 2^31 - 1
  Bytes notLetters = fileOf(validChunks());
  // The CRC is left as it was and no longer fits, yet BadChunk is expected, so the type's letters
  // are checked ahead of the CRC.
  notLetters[8 + 25 + 4] = '1';  // PLTE's type
  // Both IDATs hold valid streams; the fault is the tEXt between them, since IDAT chunks have to
  // follow one another directly.
  Bytes twoIdat = fileOf({{"IHDR", header(3, 2, 8, 3)},
                          {"PLTE", kPalette},
                          {"IDAT", deflated({0, 0, 1, 2})},
                          {"tEXt", {'k', 0}},
                          {"IDAT", deflated({0, 2, 1, 0})},
                          {"IEND", {}}});
  // Two rows of three one-byte pixels, 8 bytes with the filter bytes. Used both as grey samples
  // and as palette indices.
  const Bytes plain = {0, 0, 1, 2, 0, 2, 1, 0};
  auto paletted = [&](const Bytes& ihdr, const Bytes& rows) { return imageFile(ihdr, {{"PLTE", kPalette}}, rows); };
  // The size cases follow from the 8 bytes the valid rows hold: width 4 needs 2 * 5 = 10 and
  // height 3 needs 3 * 4 = 12, both short, while height 1 needs 4 and leaves data over. At 16000 x
  // 16000 the rows take 256016000 bytes, far beyond what so small a stream can inflate to.
  const struct {
    const char* name;
    Bytes file;
    PngError error;
  } cases[] = {
      {"trailing garbage", trailing, PngError::TrailingData},
      {"a chunk length over 2^31 - 1", hugeLength, PngError::BadChunk},
      {"a chunk type of a digit", notLetters, PngError::BadChunk},
      {"IEND with data", replace(6, {"IEND", {0}}), PngError::BadChunk},
      {"no IHDR first", without(0), PngError::BadHeader},
      {"IHDR of 12 bytes", replace(0, {"IHDR", Bytes(12, 1)}), PngError::BadHeader},
      {"zero width", replace(0, {"IHDR", header(0, 2, 8, 3)}), PngError::BadHeader},
      {"zero height", replace(0, {"IHDR", header(3, 0, 8, 3)}), PngError::BadHeader},
      {"width of 2^31", replace(0, {"IHDR", header(0x80000000u, 2, 8, 3)}), PngError::BadHeader},
      {"bit depth 3", replace(0, {"IHDR", header(3, 2, 3, 3)}), PngError::BadHeader},
      {"paletted at 16 bits", replace(0, {"IHDR", header(3, 2, 16, 3)}), PngError::BadHeader},
      {"colour type 5", replace(0, {"IHDR", header(3, 2, 8, 5)}), PngError::BadHeader},
      {"interlace method 2", replace(0, {"IHDR", header(3, 2, 8, 3, 2)}), PngError::BadHeader},
      {"a second IHDR", insert(1, {"IHDR", header(3, 2, 8, 3)}), PngError::BadChunkOrder},
      {"65536 x 65536", replace(0, {"IHDR", header(65536, 65536, 8, 3)}), PngError::TooLarge},
      {"IHDR wider than the data", replace(0, {"IHDR", header(4, 2, 8, 3)}), PngError::ImageDataShort},
      {"IHDR taller than the data", replace(0, {"IHDR", header(3, 3, 8, 3)}), PngError::ImageDataShort},
      {"IHDR shorter than the data", replace(0, {"IHDR", header(3, 1, 8, 3)}), PngError::ImageDataLong},
      {"huge IHDR over little data", replace(0, {"IHDR", header(16000, 16000, 8, 3)}), PngError::ImageDataShort},
      {"no PLTE", without(1), PngError::BadChunkOrder},  // tRNS before any palette
      {"PLTE beside grey pixels, unused", paletted(header(3, 2, 8, 0), plain), PngError::Ok},
      {"PLTE of 257 entries", replace(1, {"PLTE", Bytes(771, 0)}), PngError::BadPalette},
      {"PLTE of 4 bytes", replace(1, {"PLTE", Bytes(4, 0)}), PngError::BadPalette},
      {"PLTE empty", replace(1, {"PLTE", {}}), PngError::BadPalette},
      {"a second PLTE", insert(2, {"PLTE", kPalette}), PngError::BadChunkOrder},
      {"PLTE after IDAT", insert(6, {"PLTE", kPalette}), PngError::BadChunkOrder},
      {"tRNS longer than PLTE", replace(2, {"tRNS", {0, 0, 0, 0}}), PngError::BadTransparency},
      {"tRNS after IDAT", insert(6, {"tRNS", {0}}), PngError::BadChunkOrder},
      {"tRNS of 3 bytes on grey", imageFile(header(3, 2, 8, 0), {{"tRNS", {0, 0, 0}}}, plain),
       PngError::BadTransparency},
      {"tRNS on grey with alpha", imageFile(header(1, 2, 8, 4), {{"tRNS", {0, 0}}}, plain), PngError::BadTransparency},
      {"no IDAT", fileOf({{"IHDR", header(3, 2, 8, 3)}, {"PLTE", kPalette}, {"IEND", {}}}), PngError::MissingImageData},
      {"IDAT chunks apart", twoIdat, PngError::BadChunkOrder},
      {"an unknown critical chunk", insert(3, {"ABCD", {}}), PngError::UnknownCriticalChunk},
      {"not zlib", replace(4, {"IDAT", {1, 2, 3, 4}}), PngError::BadCompression},
      {"zlib without its end", paletted(header(3, 2, 8, 3), {}), PngError::ImageDataShort},
      {"filter type 5", paletted(header(3, 2, 8, 3), {0, 0, 1, 2, 5, 2, 1, 0}), PngError::BadFilter},
      {"index past the palette", paletted(header(3, 2, 8, 3), {0, 0, 1, 3, 0, 2, 1, 0}), PngError::BadPaletteIndex},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PngImage image;
    // A width that no case uses, so any write to the image by a refused decode shows.
    image.width = 99;
    // The message is built only when the comparison fails; the file is then decoded a second time
    // to name the error it really gave.
    EXPECT_EQ(decode(c.file, image), c.error) << pngErrorMessage(decode(c.file, image));
    if (c.error != PngError::Ok) {
      EXPECT_EQ(image.width, 99u) << "a refused file leaves the image as it was";
    }
  }
}

// Grey pixels are used so that IHDR and IDAT are enough and no palette check can answer first.
TEST(PngDecode, TheStreamMustEndWithTheRowsAndTheLimitIsTheCallers) {
  const Bytes rows = {0, 0, 1, 2, 0, 2, 1, 0};
  Bytes stream = deflated(rows);
  // The last four bytes of a zlib stream are its Adler-32 checksum. All rows can still be inflated
  // without them, but the stream has not ended properly and is refused.
  const Bytes cutEnd(stream.begin(), stream.end() - 4);  // without its checksum
  Bytes extra = stream;
  // The extra byte lies inside the IDAT, and the chunk's CRC covers it, so it counts as image data
  // left over and not as TrailingData, which is for bytes after IEND.
  extra.push_back(0);  // a byte after the stream's end
  const Bytes ihdr = header(3, 2, 8, 0);
  PngImage image;
  EXPECT_EQ(decode(fileOf({{"IHDR", ihdr}, {"IDAT", cutEnd}, {"IEND", {}}}), image), PngError::BadCompression);
  EXPECT_EQ(decode(fileOf({{"IHDR", ihdr}, {"IDAT", extra}, {"IEND", {}}}), image), PngError::ImageDataLong);
  const Bytes ok = fileOf({{"IHDR", ihdr}, {"IDAT", stream}, {"IEND", {}}});
  // The image has 3 * 2 = 6 pixels. A limit of 6 accepts it and 5 refuses it, so the limit itself
  // is still allowed.
  EXPECT_EQ(decode(ok, image, {6}), PngError::Ok);
  EXPECT_EQ(decode(ok, image, {5}), PngError::TooLarge);
}

// The header alone, from the first bytes of a file: what decodePng would
// find there, with no need of the image data, which may be missing, cut or
// far too short for the size the header claims.
TEST(PngDecode, TheHeaderIsReadFromTheFilesHeadAlone) {
  // The three IDAT bytes are no zlib stream, so success here shows that the header is read without
  // touching image data.
  const Bytes huge = fileOf({{"IHDR", header(16384, 16384, 8, 6)}, {"IDAT", {1, 2, 3}}, {"IEND", {}}});
  const Bytes interlaced16 = imageFile(header(2, 1, 16, 2, 1), {}, Bytes(13, 0));
  const Bytes paletted = fileOf(validChunks());
  const struct {
    const char* name;
    Bytes file;
    PngHeader header;
  } good[] = {
      {"16384 x 16384 over three bytes of data", huge, {16384, 16384, 8, 6, false}},
      {"16-bit interlaced", interlaced16, {2, 1, 16, 2, true}},
      {"paletted", paletted, {3, 2, 8, 3, false}},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.name);
    PngHeader got;
    // Read once from the head and once from the whole file, as a caller may pass either; the bytes
    // after the head must not change the answer.
    ASSERT_EQ(readPngHeader(c.file.data(), kPngHeadBytes, got), PngError::Ok);
    EXPECT_EQ(got, c.header);
    PngHeader whole;
    ASSERT_EQ(readPngHeader(c.file.data(), c.file.size(), whole), PngError::Ok);
    EXPECT_EQ(whole, c.header);
  }

  // A damaged head is refused for the reason decodePng gives the whole file.
  Bytes damagedCrc = paletted;
  // The head ends with IHDR's CRC, so its last byte is a CRC byte.
  damagedCrc[kPngHeadBytes - 1] ^= 1;
  Bytes notPng = paletted;
  notPng[1] = 'Q';
  // This IHDR chunk takes 52 bytes and runs past the head. The wrong length has to be noticed
  // first, or the head alone would give Truncated where the whole file gives BadHeader.
  Bytes longFirst = fileOf({{"IHDR", Bytes(40, 1)}, {"IEND", {}}});
  const struct {
    const char* name;
    Bytes file;
    PngError error;
  } bad[] = {
      {"no signature", notPng, PngError::NotPng},
      {"IHDR's CRC damaged", damagedCrc, PngError::BadCrc},
      {"IHDR of 40 bytes, longer than the head", longFirst, PngError::BadHeader},
      {"no IHDR first", fileOf({{"PLTE", kPalette}, {"IEND", {}}}), PngError::BadHeader},
      {"zero width", fileOf({{"IHDR", header(0, 2, 8, 3)}}), PngError::BadHeader},
      {"colour type 5", fileOf({{"IHDR", header(3, 2, 8, 5)}}), PngError::BadHeader},
      {"cut inside IHDR", Bytes(paletted.begin(), paletted.begin() + 20), PngError::Truncated},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    PngHeader got;
    // The file cut to 20 bytes is shorter than the head, so the size passed is held to what
    // exists.
    EXPECT_EQ(readPngHeader(c.file.data(), std::min(c.file.size(), kPngHeadBytes), got), c.error);
    PngImage image;
    // The same error is expected from the full decoder, so a change to the header checks of one
    // has to hold for the other.
    EXPECT_EQ(decode(c.file, image), c.error);
  }
}
