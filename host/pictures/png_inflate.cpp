#include "png_inflate.h"

namespace plughost::pictures {

namespace {

// zlib counts in uInt; pieces of a larger buffer are given one at a time.
constexpr size_t kMaxStep = size_t{1} << 30;

}  // namespace

ImageDataInflater::~ImageDataInflater() {
  if (started_) inflateEnd(&stream_);
}

PngError ImageDataInflater::start() {
  // Window bits 15 accept every window a zlib header may declare (8 to 15).
  if (inflateInit2(&stream_, 15) != Z_OK) return PngError::OutOfMemory;
  started_ = true;
  return PngError::Ok;
}

PngError ImageDataInflater::step(uint8_t* out, size_t size, size_t& produced) {
  while (stream_.avail_in == 0 && pieceLeft_ == 0) {
    if (nextPiece_ == pieces_.size()) return PngError::ImageDataShort;
    pieceAt_ = pieces_[nextPiece_].data();
    pieceLeft_ = pieces_[nextPiece_].size();
    ++nextPiece_;
  }
  if (stream_.avail_in == 0) {
    const size_t piece = pieceLeft_ < kMaxStep ? pieceLeft_ : kMaxStep;
    stream_.next_in = const_cast<Bytef*>(pieceAt_);  // zlib's interface is not const
    stream_.avail_in = static_cast<uInt>(piece);
    pieceAt_ += piece;
    pieceLeft_ -= piece;
  }
  stream_.next_out = out;
  stream_.avail_out = static_cast<uInt>(size < kMaxStep ? size : kMaxStep);
  const uInt before = stream_.avail_out;
  const int result = inflate(&stream_, Z_NO_FLUSH);
  produced = before - stream_.avail_out;
  ended_ = result == Z_STREAM_END;
  switch (result) {
    case Z_OK:
    case Z_STREAM_END:
    case Z_BUF_ERROR: return PngError::Ok;  // no progress possible: more input is loaded next time
    case Z_MEM_ERROR: return PngError::OutOfMemory;
    default: return PngError::BadCompression;  // a data error, or a preset dictionary PNG does not allow
  }
}

PngError ImageDataInflater::read(uint8_t* out, size_t size) {
  while (size > 0) {
    if (ended_) return PngError::ImageDataShort;
    size_t produced = 0;
    if (const PngError error = step(out, size, produced); error != PngError::Ok) return error;
    out += produced;
    size -= produced;
  }
  return PngError::Ok;
}

PngError ImageDataInflater::finish() {
  // Z_BUF_ERROR leaves the input used up, so every round either ends,
  // produces, fails or takes the next piece: the loop ends with the input.
  while (!ended_) {
    uint8_t spare[64];
    size_t produced = 0;
    const PngError error = step(spare, sizeof spare, produced);
    if (error == PngError::ImageDataShort) return PngError::BadCompression;  // the stream stops without its end
    if (error != PngError::Ok) return error;
    if (produced > 0) return PngError::ImageDataLong;
  }
  // Bytes after the end of the stream (empty IDAT chunks are none).
  bool rest = stream_.avail_in > 0 || pieceLeft_ > 0;
  for (size_t i = nextPiece_; i < pieces_.size(); ++i) rest = rest || !pieces_[i].empty();
  return rest ? PngError::ImageDataLong : PngError::Ok;
}

}  // namespace plughost::pictures
