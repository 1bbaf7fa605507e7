// The decoder as a chain: the chunks read and checked, the size bounded, then
// pass by pass each row inflated, unfiltered and expanded into its place.
#include "png_decode.h"

#include <cstdint>
#include <new>
#include <utility>

#include "png_expand.h"
#include "png_filter.h"
#include "png_inflate.h"
#include "png_read_chunks.h"

namespace plughost::pictures {

namespace {

// Runs before the pixel buffer is allocated, so a small file cannot claim a huge image. The
// SIZE_MAX / 4 bound keeps width x height x 4, the largest output form, within size_t on 32-bit
// builds too.
PngError checkSize(const PngLayout& layout, const PngLimits& limits) {
  const PngHeader& header = layout.header;
  const uint64_t pixels = uint64_t{header.width} * header.height;  // both under 2^31: no overflow
  if (pixels > limits.maxPixels || pixels > SIZE_MAX / 4 || rowBytes(header, header.width) >= SIZE_MAX / 2)
    return PngError::TooLarge;
  // Compressed data too short to inflate to the size the header implies is refused here, before
  // any inflating.
  if (!deflateCanHold(layout.imageDataBytes, inflatedBytes(header))) return PngError::ImageDataShort;
  return PngError::Ok;
}

// The rows of one pass, each placed in image.pixels where the pass puts it.
PngError decodePass(const PngPass& pass, const PngHeader& header, const RowExpander& expander,
                    ImageDataInflater& inflater, PngImage& image) {
  // Each pass has rows of its own width, so the stride comes from the pass and not from the image.
  // The cast loses nothing, since checkSize bounded the full-width row.
  const size_t stride = static_cast<size_t>(rowBytes(header, pass.width));
  const size_t step = filterStep(header);
  const size_t outBpp = expander.outBytesPerPixel();
  // A filter byte, then the row; the row above the first is all zero.
  std::vector<uint8_t> current(1 + stride), previous(1 + stride, 0);
  for (uint32_t j = 0; j < pass.height; ++j) {
    if (const PngError error = inflater.read(current.data(), current.size()); error != PngError::Ok) return error;
    // Byte 0 of the inflated row is its filter type. The row is unfiltered in place against the
    // row above in the same pass, which must already be unfiltered itself.
    if (!unfilterRow(current[0], current.data() + 1, previous.data() + 1, stride, step)) return PngError::BadFilter;
    // A pass with yStart 4 and yStep 8 puts its row j = 1 at y = 12; in an image 16 wide with 4
    // bytes a pixel and xStart 0, that row begins at byte 12 x 16 x 4 = 768. The expander then
    // spaces the pixels by xStep.
    const size_t y = pass.yStart + size_t{j} * pass.yStep;
    uint8_t* out = image.pixels.data() + (y * image.width + pass.xStart) * outBpp;
    if (!expander.expand(current.data() + 1, pass.width, out, pass.xStep)) return PngError::BadPaletteIndex;
    // The finished row becomes the row above for the next one without a copy; the older buffer is
    // overwritten by the next read.
    current.swap(previous);
  }
  return PngError::Ok;
}

PngError decodeImageData(const PngLayout& layout, PngImage& image) {
  const PngHeader& header = layout.header;
  const RowExpander expander(header, layout.key, layout.palette.size());
  image.pixels.assign(size_t{header.width} * header.height * expander.outBytesPerPixel(), 0);
  // One inflater serves all the passes, because their rows follow one another in a single zlib
  // stream; the passes must therefore be decoded in order.
  ImageDataInflater inflater(layout.imageData);
  if (const PngError error = inflater.start(); error != PngError::Ok) return error;
  for (const PngPass& pass : passesOf(header)) {
    // An empty pass has no bytes in the stream, not even filter bytes, so reading for it would
    // take data from the next pass. A 1 x 1 interlaced image has pixels in its first pass only.
    if (pass.width == 0 || pass.height == 0) continue;
    if (const PngError error = decodePass(pass, header, expander, inflater, image); error != PngError::Ok) return error;
  }
  // An error found at the end of the stream still refuses the image, although every row is in
  // place by now.
  return inflater.finish();
}

}  // namespace

const char* pngErrorMessage(PngError error) {
  switch (error) {
    case PngError::Ok: return "no error";
    case PngError::NotPng: return "not a PNG file (no PNG signature)";
    case PngError::Truncated: return "the file is cut short";
    case PngError::BadChunk: return "a chunk is malformed (its length or type)";
    case PngError::BadCrc: return "a chunk is damaged (its CRC does not match)";
    case PngError::BadHeader: return "the image header (IHDR) is missing or invalid";
    case PngError::TooLarge: return "the image is too large";
    case PngError::UnknownCriticalChunk: return "the file needs a chunk this reader does not know";
    case PngError::BadChunkOrder: return "chunks are repeated or out of order";
    case PngError::BadPalette: return "the palette (PLTE) is missing or invalid";
    case PngError::BadTransparency: return "the transparency chunk (tRNS) is invalid";
    case PngError::MissingImageData: return "the file has no image data (IDAT)";
    case PngError::BadCompression: return "the image data is not a valid zlib stream";
    case PngError::ImageDataShort: return "the image data is shorter than the image";
    case PngError::ImageDataLong: return "the image data is longer than the image";
    case PngError::BadFilter: return "a row has an unknown filter type";
    case PngError::BadPaletteIndex: return "a pixel names a palette entry that the palette lacks";
    case PngError::TrailingData: return "bytes follow the end of the image (IEND)";
    case PngError::OutOfMemory: return "out of memory";
  }
  return "unknown error";
}

// An 8-bit RGBA image of 100 x 50 counts 20000 bytes of pixels plus two rows of 1 + 400, 20802 in
// all; an 8-bit paletted one counts 5000 + 2 x 101 = 5202.
uint64_t decodedBytes(const PngHeader& header) {
  const uint64_t pixelBytes = header.colourType == 3 ? 1 : 4;
  return uint64_t{header.width} * header.height * pixelBytes + 2 * (1 + rowBytes(header, header.width));
}

// Moves the pixels out, so the image's own vector must not be relied on afterwards. Paletted
// pixels have to be expanded into a new buffer anyway, so that case goes to the const overload.
std::vector<uint8_t> PngImage::rgba() && {
  if (!paletted()) return std::move(pixels);
  return std::as_const(*this).rgba();
}

std::vector<uint8_t> PngImage::rgba() const& {
  if (!paletted()) return pixels;
  std::vector<uint8_t> out(pixels.size() * 4);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const PngColour& colour = palette[pixels[i]];  // every index was checked against the palette
    out[4 * i] = colour.red;
    out[4 * i + 1] = colour.green;
    out[4 * i + 2] = colour.blue;
    out[4 * i + 3] = colour.alpha;
  }
  return out;
}

// Works on a local image and moves it to the caller only after the last check, so any failure,
// running out of memory included, leaves the caller's image as it was.
PngError decodePng(const uint8_t* data, size_t size, PngImage& image, const PngLimits& limits) {
  try {
    PngLayout layout;
    if (const PngError error = readPngLayout(data, size, layout); error != PngError::Ok) return error;
    if (const PngError error = checkSize(layout, limits); error != PngError::Ok) return error;
    PngImage decoded;
    decoded.width = layout.header.width;
    decoded.height = layout.header.height;
    decoded.colourType = layout.header.colourType;
    decoded.bitDepth = layout.header.bitDepth;
    decoded.interlaced = layout.header.interlaced;
    // Copied, not moved: decodeImageData still takes the palette's size from the layout to check
    // indices.
    decoded.palette = layout.palette;
    if (const PngError error = decodeImageData(layout, decoded); error != PngError::Ok) return error;
    image = std::move(decoded);
    return PngError::Ok;
  } catch (const std::bad_alloc&) {
    return PngError::OutOfMemory;
  }
}

}  // namespace plughost::pictures
