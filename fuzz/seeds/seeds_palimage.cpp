// Seeds of the palimage targets: every layout, coded runs, one and many frames.
#include "seeds.h"
#include "sprite_writer.h"

namespace seeds {

namespace {

// Fills w * h indices row after row: every fourth is 0, the others are seed + i cut to 8 bits.
// frame(3, 2, 10) gives 0, 11, 12, 13, 0, 15.
plughost::writers::SpriteFrame frame(int16_t w, int16_t h, uint8_t seed) {
  plughost::writers::SpriteFrame f;
  f.width = w;
  f.height = h;
  for (int i = 0; i < w * h; ++i) f.indices.push_back(static_cast<uint8_t>(i % 4 == 0 ? 0 : seed + i));
  return f;
}

// Stores the same bytes under the same name for both targets, so each seed exercises the memory
// and the file way of opening.
void both(const std::string& name, const plughost::writers::Bytes& bytes) {
  write("palimage_memory", name, bytes);
  write("palimage_file", name, bytes);
}

}  // namespace

void palimage() {
  const std::pair<plughost::writers::SpriteLayout, const char*> layouts[] = {
      {plughost::writers::SpriteLayout::PlainShort, "plain_short"},
      {plughost::writers::SpriteLayout::PlainLong, "plain_long"},
      {plughost::writers::SpriteLayout::Coded, "coded"}};
  for (const auto& [layout, name] : layouts) {
    plughost::writers::Sprite sprite;
    sprite.layout = layout;
    sprite.palette = plughost::writers::testPalette();
    sprite.frames = {frame(3, 2, 10), frame(5, 4, 60)};
    both(std::string(name) + "_two_frames.spr", plughost::writers::writeSprite(sprite));
    // Only the frames are replaced; layout and palette carry over from the two-frame sprite.
    sprite.frames = {frame(1, 1, 7)};
    both(std::string(name) + "_one_frame.spr", plughost::writers::writeSprite(sprite));
  }
  // A coded frame with a long zero run and a frame of zero size.
  plughost::writers::Sprite runs;
  runs.layout = plughost::writers::SpriteLayout::Coded;
  runs.palette = plughost::writers::testPalette();
  plughost::writers::SpriteFrame wide;
  wide.width = 40;
  wide.height = 10;
  wide.indices.assign(400, 0);
  // Sets pixels 0, 97, 194, 291 and 388, leaving runs of 96 zeros that cross the 40-pixel rows,
  // and 11 zeros at the end.
  for (int i = 0; i < 400; i += 97) wide.indices[static_cast<size_t>(i)] = 9;
  // With zero size the loop in frame() never runs, so its indices stay empty.
  runs.frames = {wide, frame(0, 0, 1)};
  both("coded_runs.spr", plughost::writers::writeSprite(runs));
}

}  // namespace seeds
