// Animated PNG files: control chunks, sequence numbers, the default image,
// and every frame on the canvas, read back by an independent inflater.
#include <gtest/gtest.h>

#include <string>

#include "apng_encode.h"
#include "fixtures.h"
#include "png_parse.h"

using namespace plughost::pictures;

namespace {

struct Animation {
  uint32_t width = 0, height = 0;
  // -1 is no PNG colour type, so a file without IHDR cannot match an expected one.
  int colourType = -1;
  uint32_t frameCount = 0, plays = 0;
  std::vector<Bytes> frames;  // unfiltered canvas pixels, the default image first
  std::vector<uint32_t> sequence;
  std::string order;  // chunk types, runs of one type counted once
};

// Reads an animation and checks what holds for every one: CRCs, fcTL fields.
Animation readAnimation(const Bytes& file, uint32_t fps) {
  Animation a;
  const std::vector<Chunk> chunks = parseChunks(file);
  EXPECT_FALSE(chunks.empty());
  Bytes stream;
  std::string previous;
  // Compressed bytes gather in stream over as many IDAT or fdAT chunks as a frame has, and only a
  // complete stream can be inflated. An empty stream means that no frame has begun, as at the
  // first fcTL. Colour type 2 has 3 bytes per pixel, 6 has 4, and an indexed canvas 1.
  auto closeFrame = [&] {
    if (stream.empty()) return;
    const int bpp = a.colourType == 2 ? 3 : a.colourType == 6 ? 4 : 1;
    a.frames.push_back(unfilter(stream, a.width, a.height, bpp));
    stream.clear();
  };
  for (const Chunk& chunk : chunks) {
    EXPECT_TRUE(chunk.crcOk) << chunk.type;
    if (chunk.type != previous) a.order += chunk.type;
    if (chunk.type == "IHDR") {
      a.width = bigEndian32(chunk.data, 0);
      a.height = bigEndian32(chunk.data, 4);
      a.colourType = chunk.data.at(9);
    } else if (chunk.type == "acTL") {
      a.frameCount = bigEndian32(chunk.data, 0);
      a.plays = bigEndian32(chunk.data, 4);
    } else if (chunk.type == "fcTL") {
      // A control chunk announces the next frame, so whatever has gathered belongs to the frame
      // before it and must be stored first.
      closeFrame();
      EXPECT_EQ(chunk.data.size(), 26u);
      a.sequence.push_back(bigEndian32(chunk.data, 0));
      EXPECT_EQ(bigEndian32(chunk.data, 4), a.width);
      EXPECT_EQ(bigEndian32(chunk.data, 8), a.height);
      // The OR is 0 only if both offsets are. Together with the size checks it means that each
      // frame covers the whole canvas, which lets unfilter use the canvas size for all of them.
      EXPECT_EQ(bigEndian32(chunk.data, 12) | bigEndian32(chunk.data, 16), 0u);
      // The delay is the fraction 1 / fps of a second: 1/25 at 25 frames per second.
      EXPECT_EQ(bigEndian16(chunk.data, 20), 1);
      EXPECT_EQ(bigEndian16(chunk.data, 22), fps);
      // Dispose and blend are both 0: the frame stays, and the next one replaces the pixels, alpha
      // included, instead of being blended over them.
      EXPECT_EQ(chunk.data[24] | chunk.data[25], 0);
    } else if (chunk.type == "IDAT") {
      stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
    } else if (chunk.type == "fdAT") {
      // Unlike IDAT, fdAT starts with a sequence number from the same counter as fcTL. Its 4 bytes
      // are not part of the compressed stream and are skipped.
      a.sequence.push_back(bigEndian32(chunk.data, 0));
      stream.insert(stream.end(), chunk.data.begin() + 4, chunk.data.end());
    }
    previous = chunk.type;
  }
  // No fcTL follows the last frame, so it is stored here.
  closeFrame();
  return a;
}

Bytes animate(const std::vector<PixelView>& frames, const AnimationOptions& options) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(encodeAnimation(frames, options, out, error)) << error;
  return out;
}

struct Case {
  const char* name;
  std::vector<Picture> frames;
  Transparency transparency;
  int canvasType;
  std::string order;
};

// makePicture derives the palette from the seed, so frames with different content also get
// different palettes. This gives them a common one; the frames are taken by value and the caller's
// stay as they were.
std::vector<Picture> withPalettesOf(std::vector<Picture> frames, const Picture& source) {
  for (Picture& frame : frames) frame.palette = source.palette;
  return frames;
}

}  // namespace

TEST(Animation, FramesOnTheCanvasWithSequenceNumbersInOrder) {
  const Picture palette = makePicture(ColourType::Indexed, 1, 1, 7);
  // The 0 x 0 frame has to be left out of the file: four frames in, three pictures out, on a 6 x 5
  // canvas that takes its width and height from different frames.
  std::vector<Picture> shared =
      withPalettesOf({makePicture(ColourType::Indexed, 4, 3, 1), makePicture(ColourType::Indexed, 0, 0, 2),
                      makePicture(ColourType::Indexed, 6, 2, 3), makePicture(ColourType::Indexed, 2, 5, 4)},
                     palette);
  std::vector<Picture> distinct = shared;
  // Byte 5 is the first colour byte of entry 1 (4 x 1 + 1); byte 4, changed below, is the unused
  // one of the same entry.
  distinct[2].palette[5] ^= 1;  // one colour differs
  std::vector<Picture> sharedButByteZero = shared;
  sharedButByteZero[3].palette[4] ^= 0xff;  // the unused byte does not count
  // One PLTE serves the whole file, so indexed frames stay indexed only while their colours agree;
  // otherwise the canvas becomes RGBA (6). A key colour also needs alpha and turns Rgb frames into
  // 6. The first picture is the default image: its fcTL comes before IDAT, and only later ones use
  // fdAT.
  const std::vector<Case> cases = {
      {"indexed, one palette", shared, {}, 3, "IHDRacTLPLTEfcTLIDATfcTLfdATfcTLfdATIEND"},
      {"indexed, entry 0 transparent", shared, {true, {}}, 3, "IHDRacTLPLTEtRNSfcTLIDATfcTLfdATfcTLfdATIEND"},
      {"indexed, byte 0 differs", sharedButByteZero, {}, 3, "IHDRacTLPLTEfcTLIDATfcTLfdATfcTLfdATIEND"},
      {"indexed, palettes differ", distinct, {true, {}}, 6, "IHDRacTLfcTLIDATfcTLfdATfcTLfdATIEND"},
      {"rgb of different sizes",
       {makePicture(ColourType::Rgb, 9, 4, 1), makePicture(ColourType::Rgb, 3, 8, 2)},
       {},
       2,
       "IHDRacTLfcTLIDATfcTLfdATIEND"},
      {"rgb with a key colour",
       {makePicture(ColourType::Rgb, 9, 4, 1), makePicture(ColourType::Rgb, 3, 8, 2)},
       {false, 0x000000},
       6,
       "IHDRacTLfcTLIDATfcTLfdATIEND"},
      {"rgb, rgba and indexed",
       {makePicture(ColourType::Rgb, 9, 4, 1), makePicture(ColourType::Rgba, 3, 8, 2),
        makePicture(ColourType::Indexed, 5, 5, 3)},
       {true, {}},
       6,
       "IHDRacTLfcTLIDATfcTLfdATfcTLfdATIEND"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PixelView> views;
    uint32_t width = 0, height = 0, pictures = 0;
    for (const Picture& frame : c.frames) {
      views.push_back(frame.view());
      width = std::max(width, frame.width);
      height = std::max(height, frame.height);
      pictures += frame.width > 0;
    }
    const Animation a = readAnimation(animate(views, {6, c.transparency, 25, 0}), 25);
    EXPECT_EQ(a.order, c.order);
    EXPECT_EQ(a.width, width);
    EXPECT_EQ(a.height, height);
    EXPECT_EQ(a.colourType, c.canvasType);
    EXPECT_EQ(a.frameCount, pictures);
    EXPECT_EQ(a.plays, 0u);  // forever
    // fcTL and fdAT share one count without gaps, and IDAT has no number. With one fdAT per frame,
    // three pictures give fcTL 0, fcTL 1, fdAT 2, fcTL 3, fdAT 4.
    for (size_t i = 0; i < a.sequence.size(); ++i) EXPECT_EQ(a.sequence[i], i);
    ASSERT_EQ(a.frames.size(), pictures);
    // Counts apart from the loop, since an empty frame has no counterpart in the file.
    size_t shown = 0;
    for (const Picture& frame : c.frames) {
      if (frame.width == 0) continue;
      EXPECT_EQ(a.frames[shown],
                onCanvas(frame.view(), width, height, static_cast<ColourType>(c.canvasType), c.transparency))
          << "frame " << shown;
      ++shown;
    }
  }
}

// The limit of 256 applies to the longer side of the canvas: 600 x 300 becomes 256 x 128. The
// second picture is smaller than the first but still has to fill a whole canvas of 256 x 128 x 3 =
// 98304 bytes. Only sizes are compared, not the scaled pixels.
TEST(Animation, ShrunkToAThumbnailKeepsEveryFrame) {
  const Picture first = makePicture(ColourType::Rgb, 600, 300, 1);
  const Picture second = makePicture(ColourType::Rgb, 200, 100, 2);
  const Animation a = readAnimation(animate({first.view(), second.view()}, {6, {}, 10, 256}), 10);
  EXPECT_EQ(a.width, 256u);
  EXPECT_EQ(a.height, 128u);
  EXPECT_EQ(a.colourType, 2);
  EXPECT_EQ(a.frameCount, 2u);
  ASSERT_EQ(a.frames.size(), 2u);
  for (const Bytes& frame : a.frames) EXPECT_EQ(frame.size(), 256u * 128u * 3u);
}

TEST(Animation, RefusesWhatCannotBeAnimated) {
  const Picture frame = makePicture(ColourType::Rgb, 2, 2, 1);
  const PixelView empty{0, 0, ColourType::Rgb, nullptr, nullptr};
  const PixelView broken{2, 2, ColourType::Indexed, frame.pixels.data(), nullptr};
  // In order: no frame rate, a rate one above what the 16-bit delay field can hold, no frames,
  // only empty frames, and an Indexed frame without a palette behind a good one. In the last case
  // nothing of the good frame may remain in out.
  const std::pair<std::vector<PixelView>, uint32_t> cases[] = {
      {{frame.view()}, 0}, {{frame.view()}, 65536}, {{}, 10}, {{empty, empty}, 10}, {{frame.view(), broken}, 10},
  };
  for (const auto& [frames, fps] : cases) {
    Bytes out;
    std::string error;
    EXPECT_FALSE(encodeAnimation(frames, {6, {}, fps, 0}, out, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(out.empty());
  }
}
