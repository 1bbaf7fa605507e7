/*
 * Draws small test images from formulas and writes them as sprite and bitmap files below a folder.
 * Pixel functions such as figureAt and ringsAt give one value per position, drawIndexed and
 * drawRgb turn these into buffers, and the format writers encode them. Two build switches decide
 * which formats are produced. Both groups share one Writer, which collects the names written and
 * ignores further files after the first error. The files under broken/ are made so that a reader
 * has something to refuse.
 */
#include "samples.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>

#include "output_files.h"

#if ORVA_WITH_PALIMAGE
#include "sprite_writer.h"
#endif
#if ORVA_WITH_DIBIMAGE
#include "bitmap_writer.h"
#endif

namespace plughost {

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

struct Rgb {
  uint8_t r, g, b;
};

// A hue from 0 to 1 as a saturated colour.
Rgb hue(double h) {
  // Each channel is a clamped ramp over six sections of the hue circle. h = 0 gives r = |-3| - 1 =
  // 2, cut to 1, with g = 0 and b = -2, cut to 0: pure red. h = 0.5 gives r = 0, g = 1 and b = 1:
  // cyan.
  const double r = std::clamp(std::fabs(h * 6 - 3) - 1, 0.0, 1.0);
  const double g = std::clamp(2 - std::fabs(h * 6 - 2), 0.0, 1.0);
  const double b = std::clamp(2 - std::fabs(h * 6 - 4), 0.0, 1.0);
  return {static_cast<uint8_t>(r * 255), static_cast<uint8_t>(g * 255), static_cast<uint8_t>(b * 255)};
}

// The palette of the indexed samples: 16 plain colours, then a rainbow of 240.
std::array<Rgb, 256> samplePalette() {
  static const Rgb plain[16] = {{0, 0, 0},      {255, 255, 255}, {200, 40, 40},   {40, 160, 60},
                                {50, 80, 200},  {240, 200, 40},  {120, 70, 30},   {250, 190, 150},
                                {90, 90, 90},   {170, 170, 170}, {20, 20, 60},    {255, 130, 0},
                                {150, 60, 170}, {0, 170, 170},   {230, 230, 200}, {60, 30, 10}};
  std::array<Rgb, 256> palette{};
  for (int i = 0; i < 16; ++i) palette[i] = plain[i];
  // Index 16 is hue 0 and index 255 is hue 239/240. Stopping short of 1 keeps the first red from
  // appearing twice.
  for (int i = 16; i < 256; ++i) palette[i] = hue((i - 16) / 240.0);
  return palette;
}

// The values are indices into the plain part of samplePalette, so the order here must match the
// order there. Indices 12 to 15 have no name.
enum Colour : uint8_t { Black = 0, White, Red, Green, Blue, Yellow, Brown, Skin, Grey, LightGrey, Night, Orange };

// An index image with a pixel function.
Bytes drawIndexed(int width, int height, const std::function<uint8_t(int, int)>& pixel) {
  // The cast comes before the multiplication, so the product is formed in size_t and not in int.
  Bytes out(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out[static_cast<size_t>(y) * width + x] = pixel(x, y);
  return out;
}

// Maps 0 to 1 onto the palette's rainbow part: 0 gives 16, 0.5 gives 136, and 1 would give 256 but
// is clamped to 255. The plain colours below 16 are never returned.
uint8_t rainbow(double t) { return static_cast<uint8_t>(16 + std::clamp(static_cast<int>(t * 240), 0, 239)); }

// Concentric rings around the centre; phase moves them outwards.
uint8_t ringsAt(int x, int y, int size, double phase) {
  // For an even size the centre lies between pixels, at 15.5 for 32. d is scaled so that 1 is the
  // rim of the circle; the corners beyond it stay background.
  const double dx = x - (size - 1) / 2.0, dy = y - (size - 1) / 2.0;
  const double d = std::sqrt(dx * dx + dy * dy) / (size / 2.0);
  if (d > 1.0) return Black;
  // The factor 2 runs through the rainbow twice between centre and rim. With phase 0, d = 0.25 and
  // d = 0.75 both end at 0.5 and share index 136.
  return rainbow(std::fmod(d * 2 + phase, 1.0));
}

// A walking figure, 16 x 24, in one of four steps; index 0 is the background.
uint8_t figureAt(int x, int y, int step) {
  const int cx = 8;
  const auto disc = [](int px, int py, int ox, int oy, int r) {
    return (px - ox) * (px - ox) + (py - oy) * (py - oy) <= r * r;
  };
  // The first part that matches wins, so the order of the tests decides what lies in front: head,
  // body, arms, legs.
  if (disc(x, y, cx, 4, 3)) return Skin;                            // head
  if (y >= 8 && y <= 15 && x >= cx - 2 && x <= cx + 1) return Red;  // body
  // Sideways reach of a limb's end in pixels. Each limb is drawn with the value and its negative,
  // which gives the pair.
  const int swing[4] = {-3, -1, 3, 1};
  const int s = swing[step % 4];
  for (int arm : {s, -s}) {  // arms swing against the legs
    for (int k = 0; k <= 5; ++k)
      if (x == cx + (arm * k) / 5 + (arm > 0 ? 1 : -2) && y == 9 + k) return Skin;
  }
  for (int leg : {s, -s})
    for (int k = 0; k <= 7; ++k)
      if ((x == cx - 1 + (leg * k) / 7 || x == cx + (leg * k) / 7) && y == 16 + k) return Blue;
  return Black;
}

struct Writer {
  fs::path root;
  std::vector<std::string> written;
  std::string error;
  void file(const std::string& name, const Bytes& bytes) {
    // The first error is kept and blocks later files, so callers need not check after each one.
    if (!error.empty()) return;
    const fs::path path = root / name;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::string problem;
    // When the folder cannot be made, writeBytes is not called and problem stays empty; the
    // message therefore takes its reason from ec in that case.
    if (ec || !writeBytes(path, bytes, problem)) {
      error = "cannot write " + path.string() + ": " + (ec ? ec.message() : problem);
      return;
    }
    written.push_back(name);
  }
};

#if ORVA_WITH_PALIMAGE
std::array<std::array<uint8_t, 4>, 256> spritePalette() {
  std::array<std::array<uint8_t, 4>, 256> out{};
  const auto palette = samplePalette();
  // Each entry has a fourth byte, set to 0 throughout.
  for (int i = 0; i < 256; ++i) out[i] = {palette[i].r, palette[i].g, palette[i].b, 0};
  return out;
}

void writeSprites(Writer& w) {
  using namespace writers;
  Sprite walker;
  walker.layout = SpriteLayout::PlainShort;
  walker.palette = spritePalette();
  for (int step = 0; step < 4; ++step)
    walker.frames.push_back({16, 24, drawIndexed(16, 24, [&](int x, int y) { return figureAt(x, y, step); }), {}, {}});
  w.file("sprites/walker.spr", writeSprite(walker));

  Sprite rings;
  rings.layout = SpriteLayout::PlainLong;
  rings.palette = spritePalette();
  // The phases run from 0 to 5/6. A seventh frame would equal the first, so the animation closes
  // without a jump.
  for (int f = 0; f < 6; ++f)
    rings.frames.push_back(
        {32, 32, drawIndexed(32, 32, [&](int x, int y) { return ringsAt(x, y, 32, f / 6.0); }), {}, {}});
  w.file("sprites/rings.spr", writeSprite(rings));

  // The coded layout shrinks runs of index 0: a checkerboard on an empty field.
  Sprite checker;
  checker.layout = SpriteLayout::Coded;
  checker.palette = spritePalette();
  for (int f = 0; f < 3; ++f)
    checker.frames.push_back({40,
                              40,
                              drawIndexed(40, 40,
                                          [&](int x, int y) -> uint8_t {
                                            // A margin of 4 pixels on each side stays at index 0,
                                            // which gives the coded layout its runs.
                                            if (x < 4 || y < 4 || x >= 36 || y >= 36) return Black;
                                            // Adding f swaps the two kinds of square from frame to
                                            // frame. The second colour is Red + f, so the three
                                            // frames use Red, Green and Blue.
                                            return ((x / 8 + y / 8 + f) % 2) ? static_cast<uint8_t>(White)
                                                                             : static_cast<uint8_t>(Red + f);
                                          }),
                              {},
                              {}});
  w.file("sprites/checker.spr", writeSprite(checker));

  // Broken: a frame that claims more pixels than the file holds.
  Sprite broken;
  broken.palette = spritePalette();
  broken.frames.push_back({8, 8, Bytes(64, White), {}, {}});
  Bytes bytes = writeSprite(broken);
  // The file is encoded correctly first and patched afterwards: its 64 pixels now stand against a
  // claim of 200 x 8 = 1600.
  setU16(bytes, 6, 200);  // the first frame's width
  w.file("broken/too-wide.spr", bytes);
}
#endif

#if ORVA_WITH_DIBIMAGE
// RGB pixels, top row first, from a colour function.
Bytes drawRgb(int width, int height, const std::function<Rgb(int, int)>& pixel) {
  Bytes out;
  out.reserve(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb c = pixel(x, y);
      out.insert(out.end(), {c.r, c.g, c.b});
    }
  return out;
}

void writeBitmaps(Writer& w) {
  using namespace writers;
  // A 24-bit gradient: red across, blue down, green along the diagonal.
  Bitmap gradient;
  gradient.width = 96;
  gradient.height = 64;
  gradient.bitsPerPixel = 24;
  // The divisors are the largest values of x, x + y and y (95, 158 and 63), so each channel
  // reaches exactly 255 at its far end.
  gradient.pixels = drawRgb(96, 64, [](int x, int y) {
    return Rgb{static_cast<uint8_t>(x * 255 / 95), static_cast<uint8_t>((x + y) * 255 / 158),
               static_cast<uint8_t>(y * 255 / 63)};
  });
  w.file("bitmaps/gradient.bmp", writeBitmap(gradient));

  // An 8-bit target of 16 colours (a width that needs row fill bytes).
  Bitmap target;
  // 45 pixels of one byte make 45 bytes, and bitmap rows are filled up to a multiple of four: 48,
  // so 3 fill bytes.
  target.width = 45;
  target.height = 45;
  target.bitsPerPixel = 8;
  const auto palette = samplePalette();
  for (int i = 0; i < 16; ++i) target.colours.push_back({palette[i].r, palette[i].g, palette[i].b});
  target.pixels = drawIndexed(45, 45, [](int x, int y) -> uint8_t {
    const double dx = x - 22, dy = y - 22;
    // Rings are 4 pixels wide around the exact middle, 22. Ring 0 is Red, ring 1 White and so on;
    // beyond ring 5, from a distance of 24, everything is White.
    const int ring = static_cast<int>(std::sqrt(dx * dx + dy * dy) / 4);
    return ring > 5 ? static_cast<uint8_t>(White) : static_cast<uint8_t>(ring % 2 ? White : Red);
  });
  w.file("bitmaps/target.bmp", writeBitmap(target));

  // Rows stored top row first (a negative height): a checkerboard with a marked corner.
  Bitmap board;
  board.width = 64;
  board.height = 64;
  board.topDown = true;
  board.bitsPerPixel = 24;
  board.pixels = drawRgb(64, 64, [](int x, int y) {
    // The marked square lies at the top left. A reader that ignores the row order would show it at
    // the bottom left.
    if (x < 8 && y < 8) return Rgb{240, 200, 40};
    return ((x / 8 + y / 8) % 2) ? Rgb{30, 30, 30} : Rgb{230, 230, 230};
  });
  w.file("bitmaps/board-top-down.bmp", writeBitmap(board));

  // Broken: a 16-bit bitmap, which the reader does not serve.
  Bitmap deep;
  deep.width = 4;
  deep.height = 4;
  deep.bitsPerPixel = 16;
  // 4 pixels of 2 bytes make rows of 8 bytes, which need no fill, and 4 rows make 32.
  deep.rawRows = Bytes(32, 0x55);
  w.file("broken/sixteen-bits.bmp", writeBitmap(deep));
}
#endif

}  // namespace

// On failure the result still names the files written before it. On success error is emptied,
// whatever it held before.
std::vector<std::string> writeSamples(const fs::path& folder, std::string& error) {
  Writer w{folder, {}, {}};
#if ORVA_WITH_PALIMAGE
  writeSprites(w);
#endif
#if ORVA_WITH_DIBIMAGE
  writeBitmaps(w);
#endif
  error = w.error;
  return w.written;
}

}  // namespace plughost
