// The image data of a PNG file inflated in steps: one zlib stream spread over
// IDAT chunks, read a row at a time into buffers the caller sized from the
// header, so that no input makes it produce more than the image holds.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "png_decode.h"

namespace plughost::pictures {

class ImageDataInflater {
 public:
  explicit ImageDataInflater(std::span<const std::span<const uint8_t>> pieces) : pieces_(pieces) {}
  ~ImageDataInflater();
  ImageDataInflater(const ImageDataInflater&) = delete;
  ImageDataInflater& operator=(const ImageDataInflater&) = delete;

  PngError start();
  // Exactly size bytes of inflated data at out.
  PngError read(uint8_t* out, size_t size);
  // The stream must end here: with its end marker and checksum, and no
  // further data (compressed or not) in the chunks.
  PngError finish();

 private:
  // One inflate call; loads the next piece when the current one is used up.
  PngError step(uint8_t* out, size_t size, size_t& produced);
  std::span<const std::span<const uint8_t>> pieces_;
  size_t nextPiece_ = 0;
  size_t pieceLeft_ = 0;  // bytes of the current piece not yet given to zlib
  const uint8_t* pieceAt_ = nullptr;
  z_stream stream_{};
  bool started_ = false;
  bool ended_ = false;  // inflate reported the stream's end
};

// Whether size bytes of deflate data can inflate to as many as inflated bytes:
// deflate codes at most 258 bytes in 2 bits, 1032 to a byte, so a file whose
// image data is shorter than that bound cannot hold its image and is refused
// before its pixels are allocated.
constexpr bool deflateCanHold(uint64_t compressed, uint64_t inflated) { return inflated / 1032 <= compressed; }

}  // namespace plughost::pictures
