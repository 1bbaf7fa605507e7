// palimage GetImage of plain and zero-run-coded frames. Bound: the output
// written into a fresh block (memcpy of the indices for a plain frame, memset
// for a coded one), with the 1024-byte palette block.
#include <cstring>

#include "harness.h"
#include "sprite_writer.h"

namespace {

using namespace bench;

constexpr size_t kPaletteBytes = 1024;

// expected is kept apart from the sprite file, so verify compares the plugin's output with a
// reference that did not pass through it.
struct Fixture {
  std::shared_ptr<Handle> sprite;
  Bytes expected;  // the frame's pixels
  Bytes palette;   // the palette block as the host gets it
  std::unique_ptr<WarmBuffer> warm, warmPalette;
};

// Makes a sprite of one square frame. side must fit 16 bits signed, and so must the length of
// coded; an empty optional leaves the coded fields at their defaults for a plain frame.
plughost::writers::Sprite spriteOf(plughost::writers::SpriteLayout layout, int side, Bytes indices,
                                   std::optional<Bytes> coded) {
  plughost::writers::Sprite s;
  s.layout = layout;
  s.palette = plughost::writers::testPalette();
  plughost::writers::SpriteFrame f;
  f.width = static_cast<int16_t>(side);
  f.height = static_cast<int16_t>(side);
  f.indices = std::move(indices);
  if (coded) {
    // The length has to be taken before the move on the next line, which leaves coded without its
    // bytes.
    f.codedLength = static_cast<int16_t>(coded->size());
    f.coded = std::move(coded);
  }
  s.frames.push_back(std::move(f));
  return s;
}

// Turns the stored three-byte colours into the four-byte entries GetImage returns, 255 first:
// entry 5 fills bytes 20 to 23 with 255 and its three colours.
Bytes hostPalette() {
  Bytes p(kPaletteBytes);
  const auto stored = plughost::writers::testPalette();
  for (size_t j = 0; j < 256; ++j) {
    p[4 * j] = 255;
    p[4 * j + 1] = stored[j][0];
    p[4 * j + 2] = stored[j][1];
    p[4 * j + 3] = stored[j][2];
  }
  return p;
}

// The pixels coded data stands for (the rest of the frame stays 0).
Bytes expandReference(const Bytes& coded, size_t pixels) {
  Bytes out(pixels, 0);
  size_t pos = 0;
  // A non-zero byte is one pixel; a zero byte is followed by the number of zero pixels to skip.
  // For six pixels, 7 0 3 9 becomes 7 0 0 0 9 0: the run moves pos from 1 to 4, and the last pixel
  // keeps its initial 0.
  for (size_t i = 0; i < coded.size() && pos < pixels;) {
    if (coded[i] != 0) {
      out[pos++] = coded[i++];
    } else {
      // A zero at the very end has no count after it, so decoding stops there instead of reading
      // past the data.
      if (i + 1 >= coded.size()) break;
      // The run is cut to the pixels left, so pos never passes the end of out.
      pos += std::min<size_t>(coded[i + 1], pixels - pos);
      i += 2;
    }
  }
  return out;
}

// A sprite on a transparent (index 0) background: a centred square of
// non-zero indices, as large as the 16-bit coded length allows. A frame too
// large to be coded whole keeps the items that fit; the rest of it is 0.
Bytes codedFrame(int side, Bytes& indices) {
  // The largest even number a signed 16-bit length can hold; even, so that a cut through two-byte
  // zero runs falls between items.
  constexpr size_t kMaxCoded = 32766;
  const Bytes colours = noise(static_cast<size_t>(side) * side, 7);
  Bytes coded;
  // Tries ever smaller squares until the coding fits. At side 512 the first square is 256 wide and
  // its 65536 literal bytes alone exceed the limit, so it must shrink.
  for (int square = side / 2; square >= 0; square -= 4) {
    indices.assign(static_cast<size_t>(side) * side, 0);
    const int first = (side - square) / 2;
    for (int y = first; y < first + square; ++y)
      for (int x = first; x < first + square; ++x) {
        const size_t i = static_cast<size_t>(y) * side + x;
        // Setting the low bit keeps every index in the square non-zero, so each costs one literal
        // byte and none joins a zero run: 0 becomes 1 and 6 becomes 7.
        indices[i] = static_cast<uint8_t>(colours[i] | 1);
      }
    coded = plughost::writers::encodeZeroRuns(indices);
    if (coded.size() <= kMaxCoded) return coded;
    // Side 2048 gets here. Its 4194304 zeros need at least 16449 runs of up to 255, or 32898
    // bytes, which is over the limit even with no square at all.
    if (square == 0) break;
  }
  // Only zero runs left: keep whole items up to the limit.
  coded.resize(kMaxCoded & ~size_t{1});
  return coded;
}

// Used for plain and coded frames alike. It checks only the result code, so the timed call does
// not include comparing pixels.
Action getImageAction(std::shared_ptr<Fixture> fx) {
  return [fx] {
    ImageHeader header{};
    ImageBuffers buffers{};
    const ResultCode code = fx->sprite->plugin->getImage(fx->sprite->handle, &header, &buffers, 0);
    // Takes ownership before expect can throw, so the blocks are freed on failure too.
    Block pixels(buffers.pixels), palette(buffers.palette);
    expect(code == ResultCode::Ok, "palimage GetImage failed");
  };
}

Action verifyAction(std::shared_ptr<Fixture> fx) {
  return [fx] {
    ImageHeader header{};
    ImageBuffers buffers{};
    const ResultCode code = fx->sprite->plugin->getImage(fx->sprite->handle, &header, &buffers, 0);
    Block pixels(buffers.pixels), palette(buffers.palette);
    expect(code == ResultCode::Ok, "palimage GetImage failed");
    expect(pixels.copy() == fx->expected, "palimage pixels differ from the frame");
    expect(palette.copy() == fx->palette, "palimage palette differs");
  };
}

Workload plainWorkload(int side) {
  auto fx = std::make_shared<Fixture>();
  const size_t n = static_cast<size_t>(side) * side;
  // The noise is both the indices written to the file and the expected output, since a plain frame
  // is stored without coding.
  fx->expected = noise(n, 1);
  fx->palette = hostPalette();
  fx->sprite = openMemory(
      plugin("palimage"), "bench.spr",
      plughost::writers::writeSprite(spriteOf(plughost::writers::SpriteLayout::PlainLong, side, fx->expected, {})));
  fx->warm = std::make_unique<WarmBuffer>(n);
  fx->warmPalette = std::make_unique<WarmBuffer>(kPaletteBytes);
  Workload w;
  w.scale = static_cast<double>(n);
  w.bytes = n;
  w.plugin = getImageAction(fx);
  w.verify = verifyAction(fx);
  w.fresh = [fx, n] {
    // Both blocks live to the end of the action, like the pair that GetImage hands out in one
    // call.
    Block pixels = freshBlock(n);
    std::memcpy(bytesOf(pixels), fx->expected.data(), n);
    Block palette = freshBlock(kPaletteBytes);
    std::memcpy(bytesOf(palette), fx->palette.data(), kPaletteBytes);
  };
  w.warm = [fx, n] {
    std::memcpy(fx->warm->data(), fx->expected.data(), n);
    std::memcpy(fx->warmPalette->data(), fx->palette.data(), kPaletteBytes);
  };
  w.boundName = "memcpy of the indices and the palette into fresh blocks";
  w.keep = fx;
  return w;
}

Workload codedWorkload(int side) {
  auto fx = std::make_shared<Fixture>();
  const size_t n = static_cast<size_t>(side) * side;
  Bytes indices;
  Bytes coded = codedFrame(side, indices);
  // The reference is expanded from the coded bytes, not taken from indices, because codedFrame may
  // cut the coding short and the file's data decides what the plugin must return.
  fx->expected = expandReference(coded, n);
  fx->palette = hostPalette();
  fx->sprite = openMemory(
      plugin("palimage"), "bench.spr",
      plughost::writers::writeSprite(spriteOf(plughost::writers::SpriteLayout::Coded, side, indices, coded)));
  fx->warm = std::make_unique<WarmBuffer>(n);
  fx->warmPalette = std::make_unique<WarmBuffer>(kPaletteBytes);
  Workload w;
  w.scale = static_cast<double>(n);
  w.bytes = n;
  w.plugin = getImageAction(fx);
  w.verify = verifyAction(fx);
  w.fresh = [fx, n] {
    Block pixels = freshBlock(n);
    // Any value would do, as the bound measures writing n bytes and its result is never compared
    // with the frame.
    std::memset(bytesOf(pixels), 1, n);
    Block palette = freshBlock(kPaletteBytes);
    std::memcpy(bytesOf(palette), fx->palette.data(), kPaletteBytes);
  };
  w.warm = [fx, n] {
    std::memset(fx->warm->data(), 1, n);
    std::memcpy(fx->warmPalette->data(), fx->palette.data(), kPaletteBytes);
  };
  w.boundName = "memset of the output and memcpy of the palette into fresh blocks";
  w.keep = fx;
  return w;
}

}  // namespace

// Plain and coded frames use the same three sides under separate group names, so each kind shows
// its own growth with size.
void registerPalimage() {
  for (int side : {512, 1024, 2048})
    add("palimage GetImage plain", pixelsLabel(side, side), [side] { return plainWorkload(side); });
  for (int side : {512, 1024, 2048})
    add("palimage GetImage coded", pixelsLabel(side, side), [side] { return codedWorkload(side); });
}
