#include "fill_hash.h"

#include "paths.h"

namespace plughost {

namespace {

// A plain pointer: trivially destructible, as a thread_local must be for
// mingw-w64's static winpthreads (durable_folder.cpp).
thread_local FillHash* current = nullptr;

}  // namespace

FillHash::FillHash(std::FILE* file) : file_(file), outer_(current) { current = this; }

FillHash::~FillHash() { current = outer_; }

std::optional<HashedFill> FillHash::taken() const {
  if (!inOrder_) return std::nullopt;
  return HashedFill{hashHex(hash_.digest()), bytes_};
}

void FillHash::writing(std::FILE* file, std::span<const uint8_t> bytes) {
  FillHash* self = current;
  if (self == nullptr || self->file_ != file || !self->inOrder_) return;
  // Anything written or skipped otherwise shows as a position past what was hashed.
  const int64_t at = filePosition(file);
  if (at < 0 || static_cast<uint64_t>(at) != self->bytes_) {
    self->inOrder_ = false;
    return;
  }
  self->hash_.update(bytes);
  self->bytes_ += bytes.size();
}

}  // namespace plughost
