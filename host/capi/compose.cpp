/*
 * Turns the caller's pictures into the bytes of a new sprite, bitmap or packed sheet, together
 * with the frames a decoder must give back. Each composer first refuses frames its format cannot
 * hold, since later casts and palette reads rely on those limits, then fills a writer's structure
 * and the expected frames side by side. Where a sheet keeps fewer bits a channel, the expectation
 * is converted back from the stored word, so that rounding does not count as a difference. RGBA
 * frames share one tiled atlas; indexed and RGB frames are stored as row spans.
 */
#include "compose.h"

#include <algorithm>

#include "bitmap_writer.h"
#include "colour_map.h"
#include "contract_names.h"
#include "draft.h"
#include "sheet_writer.h"
#include "sprite_writer.h"

namespace plughost::capi {

namespace {

using rebuild::Bytes;
using rebuild::frameText;
using rebuild::refuse;
using rebuild::WrittenFrame;

Bytes copyOf(std::span<const uint8_t> bytes) { return Bytes(bytes.begin(), bytes.end()); }

// Every frame of this colour type, no side 0 or past the largest, and (for a
// format with one palette) every palette that of the first frame.
void checkFrames(const std::vector<Image>& frames, ColourType type, uint32_t largestSide, bool onePalette,
                 const char* format) {
  // Must come first: the palette comparison below reads frames.front().
  if (frames.empty()) refuse(std::string("a ") + format + " needs at least one frame");
  for (size_t k = 0; k < frames.size(); ++k) {
    const Image& f = frames[k];
    const std::string frame = frameText(static_cast<int32_t>(k));
    if (f.type != type)
      refuse(std::string("a ") + format + " holds " + colourTypeName(static_cast<int32_t>(type)) + " frames here; " +
             frame + " is " + colourTypeName(static_cast<int32_t>(f.type)));
    if (f.width == 0 || f.height == 0 || f.width > largestSide || f.height > largestSide)
      refuse(frame + " is " + std::to_string(f.width) + " x " + std::to_string(f.height) + "; a " + format +
             " holds sides of 1 to " + std::to_string(largestSide));
    // All palette entries are compared, used by a pixel or not, so a difference in an unused
    // colour refuses the frame as well.
    if (onePalette && type == ColourType::Indexed &&
        !std::equal(f.palette.begin(), f.palette.end(), frames.front().palette.begin()))
      refuse(std::string("a ") + format + " holds one palette for all its frames; " + frame + " has another");
  }
}

// Gives the palette as 16-bit words for the file and, in held, the same 256 colours read back from
// those words as 768 bytes of RGB for the expected frames.
std::array<uint16_t, 256> palette565(std::span<const uint8_t> palette, Bytes& held) {
  std::array<uint16_t, 256> words{};
  held.clear();
  for (size_t e = 0; e < 256; ++e) {
    words[e] = writers::nearest565(palette[3 * e], palette[3 * e + 1], palette[3 * e + 2]);
    const auto rgb = rebuild::colourOf565(words[e]);
    held.insert(held.end(), rgb.begin(), rgb.end());
  }
  return words;
}

// Kinds 1 and 2: one span a row covers every pixel.
Composed spanSheet(const std::vector<Image>& frames) {
  writers::SpanSheet sheet;
  Composed out;
  // The first frame's type stands for all of them, which composeSheet has checked before.
  const bool indexed = frames.front().type == ColourType::Indexed;
  sheet.kind = indexed ? 2 : 1;
  Bytes heldPalette;
  if (indexed) sheet.palette = palette565(frames.front().palette, heldPalette);
  for (const Image& f : frames) {
    const size_t pixels = size_t{f.width} * f.height;
    // heldPalette is still empty for RGB frames; for indexed ones each expected frame gets its own
    // copy of the rounded palette.
    WrittenFrame want{f.width, f.height, f.type, {}, heldPalette};
    Bytes stored;
    if (indexed) {
      // Indices are stored as they are, one byte a pixel. Only the palette loses precision here.
      stored = copyOf(f.pixels);
      want.pixels = stored;
    } else {
      // Three bytes a pixel come in and one 16-bit word is stored, so a frame of 10 x 4 goes from
      // 120 bytes to 80.
      std::vector<uint16_t> words(pixels);
      want.pixels.resize(pixels * 3);
      for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = f.pixels.data() + 3 * i;
        words[i] = writers::nearest565(p[0], p[1], p[2]);
        const auto rgb = rebuild::colourOf565(words[i]);
        std::copy(rgb.begin(), rgb.end(), want.pixels.begin() + static_cast<std::ptrdiff_t>(3 * i));
      }
      stored = writers::wordBytes(words);
    }
    sheet.frames.push_back(
        writers::rowSpanFrame(static_cast<int32_t>(f.width), static_cast<int32_t>(f.height), std::move(stored)));
    out.expected.push_back(std::move(want));
  }
  out.bytes = writers::packSheet(writers::writeSpanSheet(sheet));
  return out;
}

constexpr uint32_t kTile = 256;
// A tile is 256 x 256 pixels of two bytes, 128 KiB, and 1024 of them make the 128 MiB.
constexpr uint64_t kMostAtlasTiles = 1024;  // 128 MiB of sheet image

// Kind 0: the frames one below the other at the left of a sheet as wide as
// the widest, in whole tiles.
Composed atlasSheet(const std::vector<Image>& frames) {
  uint32_t widest = 0;
  uint64_t total = 0;
  for (const Image& f : frames) {
    widest = std::max(widest, f.width);
    total += f.height;
  }
  // Frames are stacked, so the sum of the heights bounds each frame's top as well, which is stored
  // as a signed 16-bit number.
  if (total > 32767)
    refuse("the frames are " + std::to_string(total) + " rows together; an atlas places them at most 32,767 rows down");
  // Rounded up to whole tiles: a widest frame of 300 gives (300 + 255) / 256 = 2 columns, 512
  // pixels.
  const auto columns = static_cast<uint32_t>((widest + kTile - 1) / kTile);
  const auto rows = static_cast<uint32_t>((total + kTile - 1) / kTile);
  // The limit on rows alone is not enough. A frame 32,767 wide takes 128 columns, which leaves
  // room for 8 rows of tiles, 2,048 pixel rows.
  if (uint64_t{columns} * rows > kMostAtlasTiles)
    refuse("the atlas would take " + std::to_string(uint64_t{columns} * rows) + " tiles of 256 x 256, more than the " +
           std::to_string(kMostAtlasTiles) + " written here");
  writers::AtlasSheet sheet;
  sheet.sheetWidth = static_cast<int16_t>(columns * kTile);
  sheet.sheetHeight = static_cast<int16_t>(rows * kTile);
  const size_t imageWidth = size_t{columns} * kTile;
  // Filled with zeros, so that the space beside narrower frames and below the last one has a
  // defined value.
  std::vector<uint16_t> image(imageWidth * rows * kTile, 0);
  Composed out;
  uint32_t top = 0;
  for (const Image& f : frames) {
    sheet.frames.push_back(
        {0, static_cast<int16_t>(top), static_cast<int16_t>(f.width), static_cast<int16_t>(f.height)});
    WrittenFrame want{f.width, f.height, f.type, Bytes(size_t{f.width} * f.height * 4), {}};
    for (uint32_t y = 0; y < f.height; ++y)
      for (uint32_t x = 0; x < f.width; ++x) {
        const size_t i = size_t{y} * f.width + x;
        const uint8_t* p = f.pixels.data() + 4 * i;
        const uint16_t word = writers::nearest4444(p[0], p[1], p[2], p[3]);
        // The image is one run of rows across the whole sheet. With top 10, imageWidth 512, y 2
        // and x 5 the word goes to 12 * 512 + 5 = 6149.
        image[(size_t{top} + y) * imageWidth + x] = word;
        const auto held = rebuild::colourOf4444(word);
        std::copy(held.begin(), held.end(), want.pixels.begin() + static_cast<std::ptrdiff_t>(4 * i));
      }
    top += f.height;
    out.expected.push_back(std::move(want));
  }
  // Cutting into tiles waits until all frames are placed, because a frame may cross tile borders.
  sheet.tiles = writers::tileOrder(image, columns, rows);
  out.bytes = writers::packSheet(writers::writeAtlasSheet(sheet));
  return out;
}

}  // namespace

Composed composeSprite(const std::vector<Image>& frames) {
  // One palette is demanded because only the first frame's goes into the file. The side limit lets
  // the casts to int16_t below keep their values.
  checkFrames(frames, ColourType::Indexed, 32767, true, "sprite");
  if (frames.size() > 32767) refuse("a sprite holds at most 32,767 frames");
  writers::Sprite sprite;
  Composed out;
  const std::span<const uint8_t> palette = frames.front().palette;
  for (size_t e = 0; e < 256; ++e) sprite.palette[e] = {palette[3 * e], palette[3 * e + 1], palette[3 * e + 2], 0};
  for (const Image& f : frames) {
    sprite.frames.push_back({static_cast<int16_t>(f.width), static_cast<int16_t>(f.height), copyOf(f.pixels), {}, {}});
    // Nothing is rounded in a sprite, so the caller's pixels and palette are expected back byte
    // for byte.
    out.expected.push_back({f.width, f.height, f.type, copyOf(f.pixels), copyOf(palette)});
  }
  out.bytes = writers::writeSprite(sprite);
  return out;
}

Composed composeBitmap(const std::vector<Image>& frames) {
  // This also turns away an empty list, before frames.front() is read.
  if (frames.size() != 1) refuse("a bitmap holds one frame, not " + std::to_string(frames.size()));
  const Image& f = frames.front();
  if (f.type == ColourType::Rgba) refuse("a bitmap here holds no alpha: indexed (8-bit) or RGB (24-bit) frames");
  // The type passed is the frame's own, so only the sides are really tested here.
  checkFrames(frames, f.type, 32767, false, "bitmap");
  writers::Bitmap bitmap;
  bitmap.width = static_cast<int32_t>(f.width);
  bitmap.height = static_cast<int32_t>(f.height);
  bitmap.bitsPerPixel = f.type == ColourType::Indexed ? 8 : 24;
  bitmap.pixels = copyOf(f.pixels);
  Composed out;
  if (f.type == ColourType::Indexed)
    for (size_t e = 0; e < 256; ++e)
      bitmap.colours.push_back({f.palette[3 * e], f.palette[3 * e + 1], f.palette[3 * e + 2]});
  out.bytes = writers::writeBitmap(bitmap);
  out.expected.push_back({f.width, f.height, f.type, copyOf(f.pixels), copyOf(f.palette)});
  return out;
}

Composed composeSheet(const std::vector<Image>& frames) {
  if (frames.empty()) refuse("a sheet needs at least one frame");
  const ColourType type = frames.front().type;
  // Span frames keep 32-bit sides, but a frame is checked as one block of memory.
  checkFrames(frames, type, type == ColourType::Rgba ? 32767 : 65536, true, "sheet");
  uint64_t stored = 0;  // the unpacked sheet's declared length is a signed 32-bit number
  // Counted in 64 bits, since a single frame of 65536 x 65536 already has 4,294,967,296 pixels. An
  // index takes one byte and both 16-bit forms take two, so 1024 x 1024 in RGB counts as 2 MiB.
  for (const Image& f : frames) stored += uint64_t{f.width} * f.height * (type == ColourType::Indexed ? 1 : 2);
  if (stored > (uint64_t{1} << 30))
    refuse("the frames take " + std::to_string(stored) + " bytes, more than the 1 GiB a sheet is written with here");
  return type == ColourType::Rgba ? atlasSheet(frames) : spanSheet(frames);
}

}  // namespace plughost::capi
