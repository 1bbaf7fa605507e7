// Bitmaps: the stored rows are rewritten where the reader reads them (8-bit
// rows from the pixel data offset, 24-bit rows from byte 54), and every other
// byte stays: the headers' fields the reader skips, the colour table, the
// rows' fill bytes when the size stays, whatever follows the rows. A new size
// changes the width, the height (its sign kept: top-down stays top-down),
// the rows, and the file size field when it gave the file's length.
#include "bitmap_format.h"
#include "bitmap_writer.h"
#include "colour_map.h"
#include "frame_size.h"

namespace plughost::rebuild {

namespace {

struct BitmapFile {
  BitmapLayout layout;
  uint64_t rowsAt = 0;     // where the stored rows begin
  uint64_t rowsBytes = 0;  // the rows with their fill bytes, as far as the file holds them
  std::vector<Rgb8> palette;
};

BitmapFile readBitmap(std::span<const uint8_t> original) {
  const ByteView bytes(original.data(), original.size());
  BitmapFile file;
  if (!headAccepted(bytes) || readLayout(bytes, file.layout) != LayoutStatus::Served)
    refuse("not a bitmap the reader serves");
  file.rowsAt = static_cast<uint64_t>(file.layout.rows - original.data());
  // Rows that begin inside the headers or the colour table cannot be rewritten without them.
  if (file.rowsAt < kColourTableOffset + 4 * uint64_t(std::max<int16_t>(file.layout.paletteEntries, 0)))
    refuse("the bitmap's rows begin inside its headers or colour table");
  file.rowsBytes =
      std::min<uint64_t>(file.layout.stride * static_cast<uint64_t>(file.layout.height), original.size() - file.rowsAt);
  for (int k = 0; k < file.layout.paletteEntries; ++k) {
    const uint8_t* e = file.layout.colourTable + 4 * k;
    file.palette.push_back({e[2], e[1], e[0]});
  }
  return file;
}

// The edit as the bitmap holds it: indices or red-green-blue, rows top first.
Bytes heldPixels(const BitmapFile& file, const RgbaImage& image, const MapOptions& options, Summary& summary) {
  Bytes pixels;
  pixels.reserve(image.pixels.size());
  if (file.layout.bitsPerPixel == 8) {
    PaletteMapper mapper(file.palette, options.indexZeroTransparent);
    mapper.refuseMissing(0, image, options);
    forEachPixel(0, image, [&](const Pixel& p) { pixels.push_back(mapper.map(p, options, summary)); });
    return pixels;
  }
  forEachPixel(0, image, [&](const Pixel& p) {
    Rgb8 rgb = p.rgb();
    if (isTransparent(p, options, summary)) {
      if (options.keyColour)
        rgb = {static_cast<uint8_t>(*options.keyColour >> 16), static_cast<uint8_t>(*options.keyColour >> 8),
               static_cast<uint8_t>(*options.keyColour)};
      else if (!options.nearest)
        refuse(placeText(p) + ": transparent, which a 24-bit bitmap cannot hold without a key colour");
    }
    pixels.insert(pixels.end(), rgb.begin(), rgb.end());
  });
  return pixels;
}

// The same size: each row's pixels over the stored row, its fill bytes kept.
void rewriteRows(const BitmapFile& file, const Bytes& pixels, Bytes& out) {
  const BitmapLayout& l = file.layout;
  const size_t pixelSize = l.bitsPerPixel / 8;
  for (int32_t r = 0; r < l.height; ++r) {
    const uint64_t stored = static_cast<uint64_t>(l.topDown ? r : l.height - 1 - r);
    uint8_t* row = out.data() + file.rowsAt + stored * l.stride;
    const uint8_t* in = pixels.data() + size_t{l.rowBytes} * static_cast<size_t>(r);
    for (int32_t x = 0; x < l.width; ++x) {
      const uint8_t* px = in + pixelSize * static_cast<size_t>(x);
      uint8_t* at = row + pixelSize * static_cast<size_t>(x);
      if (pixelSize == 1)
        at[0] = px[0];
      else
        at[0] = px[2], at[1] = px[1], at[2] = px[0];
    }
  }
}

// A new size: new rows in place of the old, the header fields that say so.
Bytes resized(std::span<const uint8_t> original, const BitmapFile& file, const RgbaImage& image, Bytes pixels) {
  writers::Bitmap b;
  b.width = static_cast<int32_t>(image.width);
  b.height = static_cast<int32_t>(image.height);
  b.topDown = file.layout.topDown;
  b.bitsPerPixel = file.layout.bitsPerPixel;
  b.pixels = std::move(pixels);
  const Bytes rows = writers::encodeBitmapRows(b);
  Bytes out(original.begin(), original.begin() + static_cast<ptrdiff_t>(file.rowsAt));
  writers::putBytes(out, rows);
  out.insert(out.end(), original.begin() + static_cast<ptrdiff_t>(file.rowsAt + file.rowsBytes), original.end());
  if (out.size() > INT32_MAX) refuse("the bitmap would be larger than 2 GiB");
  writers::setU32(out, 18, static_cast<uint32_t>(b.width));
  writers::setU32(out, 22, static_cast<uint32_t>(b.topDown ? -b.height : b.height));
  if (*ByteView(original.data(), original.size()).u32(2) == original.size())
    writers::setU32(out, 2, static_cast<uint32_t>(out.size()));
  return out;
}

}  // namespace

Draft rebuildBitmap(std::span<const uint8_t> original, const FrameEdits& edits, const MapOptions& options) {
  const BitmapFile file = readBitmap(original);
  Draft draft;
  draft.bytes.assign(original.begin(), original.end());
  if (edits.empty()) return draft;
  if (edits.size() != 1 || edits.begin()->first != 0) refuse("a bitmap holds one frame, frame 0");
  const RgbaImage& image = edits.begin()->second;
  checkEdit(0, image, kWideSide);
  Bytes pixels = heldPixels(file, image, options, draft.summary);
  const bool indexed = file.layout.bitsPerPixel == 8;
  draft.expected[0] = {static_cast<int32_t>(image.width), static_cast<int32_t>(image.height),
                       indexed ? ColourType::Indexed : ColourType::Rgb, pixels};
  draft.summary.framesEdited = 1;
  if (image.width == static_cast<uint32_t>(file.layout.width) &&
      image.height == static_cast<uint32_t>(file.layout.height))
    rewriteRows(file, pixels, draft.bytes);
  else
    draft.bytes = resized(original, file, image, std::move(pixels));
  return draft;
}

}  // namespace plughost::rebuild
