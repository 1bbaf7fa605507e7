// Unpacking a packed sheet's zlib stream in steps, into a buffer that grows
// with what the stream delivers rather than with what the sheet declares,
// from a stream that is read a piece at a time as inflate asks for it.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "byte_view.h"
#include "owners.h"

// A packed sheet's stream as it is read: its pieces in order.
class StreamPieces {
 public:
  // The next piece, empty once every byte was delivered; nothing when a read
  // failed. A piece stays valid until the next call.
  virtual std::optional<ByteView> next() = 0;

 protected:
  ~StreamPieces() = default;
};

// All of a stream in one piece: bytes already in memory.
class StreamInMemory final : public StreamPieces {
 public:
  explicit StreamInMemory(ByteView bytes) : bytes_(bytes) {}
  std::optional<ByteView> next() override { return std::exchange(bytes_, ByteView()); }

 private:
  ByteView bytes_;
};

// The sheet a stream of length bytes unpacks to, when it ends within the
// declared length: the same verdict and the same bytes as one call of zlib's
// uncompress into a buffer of the declared length, except that the pixel
// area of a kind-0 sheet arrives as one plain image, its tiles placed as they
// unpack. Nothing when the stream would unpack to more than declared, is cut
// short, corrupt, asks for a preset dictionary or cannot be read; and nothing
// as soon as the sheet's head shows that Open refuses the sheet in any case
// (a header it does not take, records or a kind-0 pixel area that cannot fit
// the declared length, a kind-0 stream that ends inside its pixel area), so
// that the rest of such a stream is never read. Allocation failure throws
// std::bad_alloc.
std::optional<HeapBytes> unpackSheet(StreamPieces& stream, uint32_t length, int32_t declared);
