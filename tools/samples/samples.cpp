/*
 * Draws small pictures in code, encodes them with the format writers and saves them under one
 * folder, along with some deliberately damaged files. Pictures mostly come from functions of x and
 * y, which drawIndexed, drawRgb and spanFrame call over a grid. The indexed pictures share the
 * colours of samplePalette, so a change there shows up in sprites, bitmaps and sheets alike. One
 * Writer passes through the groups in turn and carries the first error, after which no more files
 * are written. The ORVA_WITH switches decide which groups are compiled, and shared helpers are
 * maybe_unused because a build with few formats leaves some without a caller.
 */
#include "samples.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>

#include "file_output.h"

#if ORVA_WITH_PALIMAGE
#include "sprite_writer.h"
#endif
#if ORVA_WITH_DIBIMAGE
#include "bitmap_writer.h"
#endif
#if ORVA_WITH_TILESHEET
#include "sheet_writer.h"
#endif
#if ORVA_WITH_SPLITARCHIVE
#include "tex_writer.h"
#endif
#if ORVA_WITH_FLATARCHIVE
#include "pack_writer.h"
#endif

namespace samples {

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

struct Rgb {
  uint8_t r, g, b;
};

// A hue from 0 to 1 as a saturated colour.
[[maybe_unused]] Rgb hue(double h) {
  // Each channel is a clamped ramp over h * 6, so the hue circle falls into six parts. At h = 0
  // the raw values are 2, 0 and -2, which clamp to pure red; at h = 1/3 they are 0, 2 and 0, pure
  // green. The clamp also keeps the casts to uint8_t in range.
  const double r = std::clamp(std::fabs(h * 6 - 3) - 1, 0.0, 1.0);
  const double g = std::clamp(2 - std::fabs(h * 6 - 2), 0.0, 1.0);
  const double b = std::clamp(2 - std::fabs(h * 6 - 4), 0.0, 1.0);
  return {static_cast<uint8_t>(r * 255), static_cast<uint8_t>(g * 255), static_cast<uint8_t>(b * 255)};
}

// The palette of the indexed samples: 16 plain colours, then a rainbow of 240.
[[maybe_unused]] std::array<Rgb, 256> samplePalette() {
  static const Rgb plain[16] = {{0, 0, 0},      {255, 255, 255}, {200, 40, 40},   {40, 160, 60},
                                {50, 80, 200},  {240, 200, 40},  {120, 70, 30},   {250, 190, 150},
                                {90, 90, 90},   {170, 170, 170}, {20, 20, 60},    {255, 130, 0},
                                {150, 60, 170}, {0, 170, 170},   {230, 230, 200}, {60, 30, 10}};
  std::array<Rgb, 256> palette{};
  for (int i = 0; i < 16; ++i) palette[i] = plain[i];
  // Dividing by 240 and not 239 stops the rainbow one step before h = 1, which would be red again.
  // Index 16 is red, index 96 is hue(80 / 240), green, and index 255 is just short of red.
  for (int i = 16; i < 256; ++i) palette[i] = hue((i - 16) / 240.0);
  return palette;
}

// These values are palette indices, so their order must match the plain table in samplePalette.
// The four plain colours from 12 to 15 have no name here; moonBitmap uses 14 as a bare number.
enum Colour : uint8_t { Black = 0, White, Red, Green, Blue, Yellow, Brown, Skin, Grey, LightGrey, Night, Orange };

// An index image with a pixel function.
[[maybe_unused]] Bytes drawIndexed(int width, int height, const std::function<uint8_t(int, int)>& pixel) {
  // Rows are stored top first and without fill bytes, so pixel (x, y) sits at y * width + x. The
  // cast makes the product a size_t before it can overflow an int.
  Bytes out(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out[static_cast<size_t>(y) * width + x] = pixel(x, y);
  return out;
}

[[maybe_unused]] uint8_t rainbow(double t) {
  // Maps t from 0 to 1 onto the rainbow indices 16 to 255; t = 0.5 gives 16 + 120 = 136. Without
  // the clamp t = 1 would give 256, which wraps to index 0, the background.
  return static_cast<uint8_t>(16 + std::clamp(static_cast<int>(t * 240), 0, 239));
}

// Concentric rings around the centre; phase moves them outwards.
[[maybe_unused]] uint8_t ringsAt(int x, int y, int size, double phase) {
  // The centre lies between pixels when size is even: 15.5 for size 32. That keeps the rings
  // symmetric.
  const double dx = x - (size - 1) / 2.0, dy = y - (size - 1) / 2.0;
  // Distance is scaled so that 1.0 is half the picture size. Beyond it, in the corners, the result
  // is the background index.
  const double d = std::sqrt(dx * dx + dy * dy) / (size / 2.0);
  if (d > 1.0) return Black;
  // The factor 2 runs through the rainbow twice from centre to edge. Since fmod drops whole turns,
  // phase 1 would look like phase 0, so frames with phases 0/6 to 5/6 loop without a jump or a
  // repeated frame.
  return rainbow(std::fmod(d * 2 + phase, 1.0));
}

// A walking figure, 16 x 24, in one of four steps; index 0 is the background.
[[maybe_unused]] uint8_t figureAt(int x, int y, int step) {
  // The parts are tested in order and the first hit wins, so the body hides the start of each arm.
  // Changing the order changes the picture.
  const int cx = 8;
  const auto disc = [](int px, int py, int ox, int oy, int r) {
    return (px - ox) * (px - ox) + (py - oy) * (py - oy) <= r * r;
  };
  if (disc(x, y, cx, 4, 3)) return Skin;                            // head
  if (y >= 8 && y <= 15 && x >= cx - 2 && x <= cx + 1) return Red;  // body
  const int swing[4] = {-3, -1, 3, 1};
  // The remainder lets step run past 3, but step must not be negative, or the index would fall
  // before the table.
  const int s = swing[step % 4];
  for (int arm : {s, -s}) {  // arms swing against the legs
    // Each arm leans sideways as it goes down, by arm * k / 5 in whole numbers. With arm = 3, k =
    // 0 and k = 1 give x = 9, inside the body; k = 2 gives x = 10 at y = 11, the first visible
    // pixel, and k = 5 ends at x = 12, y = 14.
    for (int k = 0; k <= 5; ++k)
      if (x == cx + (arm * k) / 5 + (arm > 0 ? 1 : -2) && y == 9 + k) return Skin;
  }
  // Legs are two pixels wide and fill rows 16 to 23, the last rows of the 24-row figure. With leg
  // = 3 the foot lands on x = 10 and 11.
  for (int leg : {s, -s})
    for (int k = 0; k <= 7; ++k)
      if ((x == cx - 1 + (leg * k) / 7 || x == cx + (leg * k) / 7) && y == 16 + k) return Blue;
  return Black;
}

// Saves files below root and keeps the outcome for writeSamples. Names must be relative, because
// joining an absolute path to root would replace root.
struct Writer {
  fs::path root;
  std::vector<std::string> written;
  std::string error;
  void file(const std::string& name, const Bytes& bytes) {
    // The test of error comes first, so one failure turns later calls into no-ops and its message
    // is not overwritten. Only names whose write succeeded reach written.
    if (!error.empty() || !plughost::writers::writeFileMakingFolders(root / name, bytes, error)) return;
    written.push_back(name);
  }
};

#if ORVA_WITH_PALIMAGE
std::array<std::array<uint8_t, 4>, 256> spritePalette() {
  std::array<std::array<uint8_t, 4>, 256> out{};
  const auto palette = samplePalette();
  // Widens the shared RGB palette to the four-byte entries of a Sprite, with the fourth byte set
  // to 0.
  for (int i = 0; i < 256; ++i) out[i] = {palette[i].r, palette[i].g, palette[i].b, 0};
  return out;
}

plughost::writers::Sprite blobSprite() {
  using namespace plughost::writers;
  // A bouncing ball, squashed as it lands.
  Sprite blob;
  blob.layout = SpriteLayout::Coded;
  blob.palette = spritePalette();
  // Height of the ball above its lowest point in each frame. It is subtracted from y because rows
  // count downwards: the centre goes 15.5, 11.5, 6.5 and back, which keeps the radius of 7 inside
  // the 24 rows.
  const int heights[5] = {0, 4, 9, 4, 0};
  for (int f = 0; f < 5; ++f)
    blob.frames.push_back({24,
                           24,
                           drawIndexed(24, 24,
                                       [&](int x, int y) -> uint8_t {
                                         const double squash = f == 0 || f == 4 ? 1.3 : 1.0;
                                         // Dividing dx and multiplying dy by the same factor
                                         // flattens the circle. At 1.3 the ball reaches about 9.1
                                         // pixels sideways and 5.4 up and down, where the round
                                         // one reaches 7 both ways.
                                         const double dx = (x - 11.5) / squash, dy = (y - (15.5 - heights[f])) * squash;
                                         return dx * dx + dy * dy <= 49 ? static_cast<uint8_t>(Orange)
                                                                        : static_cast<uint8_t>(Black);
                                       }),
                           {},
                           {}});
  return blob;
}

void writeSprites(Writer& w) {
  using namespace plughost::writers;
  Sprite walker;
  walker.layout = SpriteLayout::PlainShort;
  walker.palette = spritePalette();
  for (int step = 0; step < 4; ++step)
    walker.frames.push_back({16, 24, drawIndexed(16, 24, [&](int x, int y) { return figureAt(x, y, step); }), {}, {}});
  w.file("sprites/walker.spr", writeSprite(walker));

  Sprite rings;
  rings.layout = SpriteLayout::PlainLong;
  rings.palette = spritePalette();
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
                                            // A border of 4 pixels stays at index 0 and gives the
                                            // coded layout runs to shrink.
                                            if (x < 4 || y < 4 || x >= 36 || y >= 36) return Black;
                                            // Adding f flips the parity, so the squares swap
                                            // places in each frame. Red + f also steps through
                                            // Red, Green and Blue, and so relies on the order of
                                            // Colour.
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
  // Patched in the finished bytes, so the pixel data stays at 64 bytes while the frame now claims
  // 200 x 8 = 1600 pixels.
  setU16(bytes, 6, 200);  // the first frame's width
  w.file("broken/too-wide.spr", bytes);
}
#endif

// RGB pixels, top row first, from a colour function.
[[maybe_unused]] Bytes drawRgb(int width, int height, const std::function<Rgb(int, int)>& pixel) {
  Bytes out;
  // Three bytes per pixel in the order r, g, b, without row fill. The exact reserve avoids
  // regrowing the buffer during the many small inserts.
  out.reserve(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb c = pixel(x, y);
      out.insert(out.end(), {c.r, c.g, c.b});
    }
  return out;
}

#if ORVA_WITH_DIBIMAGE
plughost::writers::Bitmap sunBitmap() {
  plughost::writers::Bitmap sun;
  sun.width = 48;
  sun.height = 48;
  sun.pixels = drawRgb(48, 48, [](int x, int y) {
    const double dx = x - 23.5, dy = y - 23.5, d = std::sqrt(dx * dx + dy * dy);
    if (d < 12) return Rgb{255, 220, 40};
    const double angle = std::atan2(dy, dx);
    // atan2 returns angles from -pi to pi. Adding 7 pi, a whole number of quarter-pi steps, keeps
    // the fmod argument positive without turning the rays. Each of the eight rays is 0.25 radians
    // wide out of every 0.785.
    if (d < 22 && std::fmod(angle + 7 * std::numbers::pi, std::numbers::pi / 4) < 0.25) return Rgb{255, 150, 0};
    return Rgb{static_cast<uint8_t>(90 + y), static_cast<uint8_t>(150 + y), 240};
  });
  return sun;
}

plughost::writers::Bitmap moonBitmap() {
  plughost::writers::Bitmap moon;
  moon.width = 40;
  moon.height = 40;
  moon.bitsPerPixel = 8;
  const auto palette = samplePalette();
  // Only 16 colours are stored, so the pixel function below must return indices under 16.
  for (int i = 0; i < 16; ++i) moon.colours.push_back({palette[i].r, palette[i].g, palette[i].b});
  moon.pixels = drawIndexed(40, 40, [](int x, int y) -> uint8_t {
    const double a = (x - 19.5) * (x - 19.5) + (y - 19.5) * (y - 19.5);
    const double b = (x - 27.5) * (x - 27.5) + (y - 14.5) * (y - 14.5);
    // The crescent is what remains of a disc of radius 16 once a disc of radius 14, shifted right
    // and up, is taken out.
    if (a < 256 && b >= 196) return 14;  // a crescent
    // Scatters stars in a fixed pattern, so each run gives the same picture. For example, x = 2, y
    // = 3 gives 14 + 39 = 53 and is a star.
    return ((x * 7 + y * 13) % 53 == 0) ? static_cast<uint8_t>(White) : static_cast<uint8_t>(Night);
  });
  return moon;
}

void writeBitmaps(Writer& w) {
  using namespace plughost::writers;
  // A 24-bit gradient: red across, blue down, green along the diagonal.
  Bitmap gradient;
  gradient.width = 96;
  gradient.height = 64;
  gradient.bitsPerPixel = 24;
  gradient.pixels = drawRgb(96, 64, [](int x, int y) {
    // The divisors are the largest values of x, x + y and y: 95, 158 and 63. The last pixel thus
    // reaches exactly 255 and no channel overflows.
    return Rgb{static_cast<uint8_t>(x * 255 / 95), static_cast<uint8_t>((x + y) * 255 / 158),
               static_cast<uint8_t>(y * 255 / 63)};
  });
  w.file("bitmaps/gradient.bmp", writeBitmap(gradient));

  // An 8-bit target of 16 colours (a width that needs row fill bytes).
  Bitmap target;
  target.width = 45;
  target.height = 45;
  target.bitsPerPixel = 8;
  const auto palette = samplePalette();
  for (int i = 0; i < 16; ++i) target.colours.push_back({palette[i].r, palette[i].g, palette[i].b});
  target.pixels = drawIndexed(45, 45, [](int x, int y) -> uint8_t {
    const double dx = x - 22, dy = y - 22;
    const int ring = static_cast<int>(std::sqrt(dx * dx + dy * dy) / 4);
    // Rings are 4 pixels wide, even ones red. Without the test for ring > 5, ring 6 would put red
    // arcs into the corners.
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
    // The marked corner belongs at the top left, so a reader that ignores the row order shows it
    // at the bottom left.
    if (x < 8 && y < 8) return Rgb{240, 200, 40};
    return ((x / 8 + y / 8) % 2) ? Rgb{30, 30, 30} : Rgb{230, 230, 230};
  });
  w.file("bitmaps/board-top-down.bmp", writeBitmap(board));

  // Broken: a 16-bit bitmap, which the reader does not serve.
  Bitmap deep;
  deep.width = 4;
  deep.height = 4;
  deep.bitsPerPixel = 16;
  // 4 rows of 4 pixels at 2 bytes each make 32 bytes, so the data matches the stated size and the
  // bit depth is the only odd thing about the file.
  deep.rawRows = Bytes(32, 0x55);
  w.file("broken/sixteen-bits.bmp", writeBitmap(deep));
}
#endif

#if ORVA_WITH_TILESHEET
// Keeps the top 5, 6 and 5 bits of the channels. {240, 200, 40} becomes 30, 50 and 5, packed as
// 0xF645.
uint16_t rgb565(Rgb c) { return static_cast<uint16_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)); }
uint16_t argb4444(uint8_t a, Rgb c) {
  return static_cast<uint16_t>(((a >> 4) << 12) | ((c.r >> 4) << 8) | ((c.g >> 4) << 4) | (c.b >> 4));
}

// A span frame from a pixel function: one span for every run of covered
// pixels in a row, the pixels in span order.
template <class Pixel>
plughost::writers::SpanFrame spanFrame(int width, int height, bool words, const Pixel& pixel) {
  // The function returns an optional value, where empty means not covered. It is called more than
  // once for a covered pixel, so it must give the same answer each time.
  plughost::writers::SpanFrame frame;
  frame.width = width;
  frame.height = height;
  std::vector<uint16_t> values;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width;) {
      if (!pixel(x, y)) {
        ++x;
        continue;
      }
      // The inner loop moves x to the end of the run, which is why the outer loop has no step of
      // its own. Columns 3 to 6 covered in a row give one span at x = 3 with count 4 and four
      // values; a row with nothing covered gives no span.
      plughost::writers::SheetSpan span{x, y, 0};
      for (; x < width && pixel(x, y); ++x, ++span.count) values.push_back(*pixel(x, y));
      frame.spans.push_back(span);
    }
  }
  // With words set, whole 16-bit values are kept. Otherwise only the low byte survives, so the
  // values must be palette indices below 256.
  if (words)
    frame.pixels = plughost::writers::wordBytes(values);
  else
    for (uint16_t v : values) frame.pixels.push_back(static_cast<uint8_t>(v));
  return frame;
}

// Kind 0: one 256 x 256 sheet image of 4-4-4-4 pixels, cut into four pictures.
Bytes atlasSheet() {
  std::vector<uint16_t> image(256 * 256, 0);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      uint16_t& w = image[static_cast<size_t>(y) * 256 + x];
      if (x < 128 && y < 128) {  // a gradient
        w = argb4444(255, {static_cast<uint8_t>(x * 2), static_cast<uint8_t>(y * 2), 160});
      } else if (y < 128) {  // rings fading out
        const int rx = x - 192, ry = y - 64;
        const double d = std::sqrt(rx * rx + ry * ry);
        // Alpha falls by 4 per pixel and would drop below zero from d = 64; the cut at 60 keeps
        // the cast in range. The hue repeats every 20 pixels, which makes three rings.
        w = d < 60 ? argb4444(static_cast<uint8_t>(255 - d * 4), hue(std::fmod(d / 20, 1.0))) : 0;
      } else if (x < 128) {  // a checkerboard
        w = ((x / 16 + y / 16) % 2) ? argb4444(255, {240, 240, 240}) : argb4444(255, {40, 40, 160});
      } else {  // a glowing ball, transparent at its edge
        const int rx = x - 192, ry = y - 192;
        const double d = std::sqrt(rx * rx + ry * ry);
        // Alpha reaches 0 exactly at d = 56, so the edge has no visible step, and the test keeps
        // larger distances from making it negative.
        w = d < 56 ? argb4444(static_cast<uint8_t>(255 - d * 255 / 56), {255, 240, 120}) : 0;
      }
    }
  plughost::writers::AtlasSheet sheet;
  sheet.sheetWidth = 256;
  sheet.sheetHeight = 256;
  // These are the four quarters drawn above, so the 128 borders in the loop and these rectangles
  // must change together.
  sheet.frames = {{0, 0, 128, 128}, {128, 0, 128, 128}, {0, 128, 128, 128}, {128, 128, 128, 128}};
  sheet.tiles = plughost::writers::tileOrder(image, 1, 1);
  return plughost::writers::writeAtlasSheet(sheet);
}

// Kind 1: rings that pulse outwards, in 5-6-5 colour.
Bytes pulseSheet() {
  plughost::writers::SpanSheet sheet;
  sheet.kind = 1;
  for (int f = 0; f < 6; ++f)
    sheet.frames.push_back(spanFrame(40, 40, true, [&](int x, int y) -> std::optional<uint16_t> {
      const double dx = x - 19.5, dy = y - 19.5, d = std::sqrt(dx * dx + dy * dy);
      if (d > 19.5) return std::nullopt;
      // Subtracting f / 6 moves each colour outwards: red lies at d = 0 in frame 0 and at d = 6.5
      // in frame 3. The added 1 keeps the fmod argument positive, as fmod would otherwise return a
      // negative hue.
      return rgb565(hue(std::fmod(d / 13 - f / 6.0 + 1, 1.0)));
    }));
  return plughost::writers::writeSpanSheet(sheet);
}

// Kind 1: a sky from blue to orange, one frame.
Bytes skySheet() {
  plughost::writers::SpanSheet sheet;
  sheet.kind = 1;
  sheet.frames.push_back(spanFrame(96, 48, true, [](int, int y) -> std::optional<uint16_t> {
    // Every pixel is covered, so each row is one span of 96. The factors suit 48 rows: the last
    // one, y = 47, gives 228, 174 and 79, while red would pass 255 from y = 54.
    return rgb565(
        {static_cast<uint8_t>(40 + y * 4), static_cast<uint8_t>(80 + y * 2), static_cast<uint8_t>(220 - y * 3)});
  }));
  return plughost::writers::writeSpanSheet(sheet);
}

std::array<uint16_t, 256> sheetPalette() {
  std::array<uint16_t, 256> out{};
  const auto palette = samplePalette();
  for (int i = 0; i < 256; ++i) out[i] = rgb565(palette[i]);
  return out;
}

// Kind 2: the walking figure as an indexed sheet.
Bytes walkSheet() {
  plughost::writers::SpanSheet sheet;
  sheet.kind = 2;
  sheet.palette = sheetPalette();
  for (int step = 0; step < 4; ++step)
    sheet.frames.push_back(spanFrame(16, 24, false, [&](int x, int y) -> std::optional<uint16_t> {
      const uint8_t i = figureAt(x, y, step);
      // Background pixels are left out of the spans and not stored as index 0.
      if (i == Black) return std::nullopt;
      return i;
    }));
  return plughost::writers::writeSpanSheet(sheet);
}

// Kind 2: gems of four colours.
Bytes gemSheet() {
  plughost::writers::SpanSheet sheet;
  sheet.kind = 2;
  sheet.palette = sheetPalette();
  const uint8_t colours[4] = {Red, Green, Blue, Yellow};
  for (uint8_t colour : colours)
    sheet.frames.push_back(spanFrame(20, 20, false, [&](int x, int y) -> std::optional<uint16_t> {
      // The sum of both distances gives a diamond. Row 10 covers columns 1 to 19, and row 0 has a
      // distance of at least 10 throughout and so gets no span.
      const int d = std::abs(x - 10) + std::abs(y - 10);
      if (d > 9) return std::nullopt;
      return d < 3 ? static_cast<uint16_t>(White) : colour;
    }));
  return plughost::writers::writeSpanSheet(sheet);
}

// A .dmm image: a landscape with a sun, in spans with their pixels inline.
Bytes landscapeDmm(uint8_t prefixCount, int width, int height) {
  plughost::writers::DmmImage image;
  image.prefixCount = prefixCount;
  image.width = width;
  image.height = height;
  for (int y = 0; y < height; ++y) {
    plughost::writers::DmmSpan span{0, y, {}, {}};
    for (int x = 0; x < width; ++x) {
      // The ridge waves around 60% of the height by a tenth of it: between rows 25 and 35 for a
      // height of 50.
      const double hill = height * 0.6 + std::sin(x / 9.0) * height / 10;
      const double sx = x - width * 0.75, sy = y - height * 0.3;
      Rgb c = y > hill ? Rgb{40, static_cast<uint8_t>(120 + (y * 100) / height), 40}
                       : Rgb{static_cast<uint8_t>(120 + y * 2), static_cast<uint8_t>(170 + y), 240};
      // Tested last, so the sun of radius 7 covers both sky and hill.
      if (sx * sx + sy * sy < 49) c = {255, 230, 60};
      span.pixels.push_back(rgb565(c));
    }
    image.spans.push_back(std::move(span));
  }
  return plughost::writers::writeDmm(image);
}

void writeSheets(Writer& w) {
  w.file("sheets/atlas.dtx.zip", plughost::writers::packSheet(atlasSheet()));
  w.file("sheets/pulse.dtx", plughost::writers::packSheet(pulseSheet()));
  w.file("maps/valley.dmm", landscapeDmm(2, 80, 50));
  w.file("maps/hills.dmm", landscapeDmm(0, 120, 40));
  // Broken: a stream that is no zlib stream, and a .dmm body shorter than its head.
  Bytes stream = {0x40, 0, 0, 0};
  // The values wrap modulo 256. The first is 0, whose low four bits are not the 8 that a zlib
  // header needs, so the stream fails at its start.
  for (int i = 0; i < 40; ++i) stream.push_back(static_cast<uint8_t>(i * 37));
  w.file("broken/not-zlib.dtx", stream);
  Bytes dmm(1 + 74 + 10, 0);
  dmm[0] = 1;
  w.file("broken/short-body.dmm", dmm);
}
#endif

#if ORVA_WITH_SPLITARCHIVE && ORVA_WITH_TILESHEET
// A TEX archive over two data files; every member is a packed sheet, whose
// declared length goes into the entry's lead word.
void writeTexArchive(Writer& w) {
  plughost::writers::TexIndex index;
  auto add = [&](const char* name, int32_t fileNumber, const Bytes& packed) {
    plughost::writers::TexMember m;
    m.name = plughost::writers::texName(name);
    m.fileNumber = fileNumber;
    // The first four bytes, lowest first, become the lead word and are left out of data, so packed
    // must hold at least four bytes. Bytes 0x40, 0, 0, 0 would give 64.
    m.leadWord = static_cast<int32_t>(packed[0] | (packed[1] << 8) | (packed[2] << 16) | (packed[3] << 24));
    m.data.assign(packed.begin() + 4, packed.end());
    index.members.push_back(std::move(m));
  };
  add("ui\\atlas.dtx", 0, plughost::writers::packSheet(atlasSheet()));
  add("fx\\pulse.dtx", 0, plughost::writers::packSheet(pulseSheet()));
  add("sky.dtx", 0, plughost::writers::packSheet(skySheet(), {}, 9));
  add("hero\\walk.dtx", 1, plughost::writers::packSheet(walkSheet()));
  add("items\\gems.dtx", 1, plughost::writers::packSheet(gemSheet()));
  add("items\\gems-stored.dtx", 1, plughost::writers::packSheet(gemSheet(), {}, 0));
  add("fx\\pulse-slow.dtx", 1, plughost::writers::packSheet(pulseSheet(), {}, 1));
  add("hero\\walk.dtx.zip", 0, plughost::writers::packSheet(walkSheet(), {}, 9));
  add("sky-again.dtx", 1, plughost::writers::packSheet(skySheet()));
  // Broken member: its stream is cut in half.
  Bytes cut = plughost::writers::packSheet(gemSheet());
  // Cutting the end keeps the leading length, so the member still declares the size of the whole
  // sheet but its data ends early.
  cut.resize(cut.size() / 2);
  add("broken-cut.dtx", 0, cut);
  const plughost::writers::TexFiles files = plughost::writers::writeTex(index);
  w.file("data/TEX.DAT", files.index);
  for (const auto& [number, bytes] : files.dataFiles)
    w.file("data/" + plughost::writers::texDataFileName(number), bytes);

  // Broken: an index whose stamp does not add up.
  plughost::writers::TexIndex bad = index;
  bad.stamp = plughost::writers::texStamp(0x9C);
  w.file("broken/TEX.DAT", plughost::writers::writeTex(bad).index);
}
#endif

#if ORVA_WITH_FLATARCHIVE
// A PACK archive of bitmaps and sprites.
void writePackArchive(Writer& w) {
  plughost::writers::PackArchive pack;
#if ORVA_WITH_PALIMAGE
  pack.members.push_back({"blob.spr", plughost::writers::writeSprite(blobSprite()), {}, {}});
#endif
#if ORVA_WITH_DIBIMAGE
  pack.members.push_back({"sun.bmp", plughost::writers::writeBitmap(sunBitmap()), {}, {}});
  pack.members.push_back({"moon.bmp", plughost::writers::writeBitmap(moonBitmap()), {}, {}});
  Bytes bad = plughost::writers::writeBitmap(sunBitmap());
  // Overwrites the B of the BM mark that opens a bitmap file; the rest stays a complete sun
  // picture.
  bad[0] = 'X';  // broken member: no bitmap magic
  pack.members.push_back({"broken-magic.bmp", bad, {}, {}});
#endif
  // Added whatever the switches say, so the archive has a member even in a build without sprites
  // and bitmaps.
  pack.members.push_back({"readme.txt", Bytes{'s', 'a', 'm', 'p', 'l', 'e', 's', '\n'}, {}, {}});
  w.file("packs/things.bin", plughost::writers::writePack(pack));
  // Broken: an entry count above what the format allows.
  pack.entryCount = 70000;
  w.file("broken/cut.bin", plughost::writers::writePack(pack));
}
#endif

}  // namespace

std::vector<std::string> writeSamples(const fs::path& folder, std::string& error) {
  // The groups share this one Writer, so a failure in an early group also silences the later ones.
  Writer w{folder, {}, {}};
#if ORVA_WITH_PALIMAGE
  writeSprites(w);
#endif
#if ORVA_WITH_DIBIMAGE
  writeBitmaps(w);
#endif
#if ORVA_WITH_TILESHEET
  writeSheets(w);
#endif
#if ORVA_WITH_SPLITARCHIVE && ORVA_WITH_TILESHEET
  writeTexArchive(w);
#endif
#if ORVA_WITH_FLATARCHIVE
  writePackArchive(w);
#endif
  // Replaces whatever the caller had in error, with an empty string on success. After a failure
  // the returned list still names the files written before it.
  error = w.error;
  return w.written;
}

}  // namespace samples
