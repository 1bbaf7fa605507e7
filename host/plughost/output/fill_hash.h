// The content hash of an output file taken while its Fill writes it, so that
// the file need not be read back to hash it: what writeAll (output_stage.h)
// writes to the file on the thread that fills it is hashed on its way. It
// counts only when everything the file holds went through writeAll, in
// order from its start; a Fill that writes any other way (or seeks) leaves
// no hash here, and the file is read back as before.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "content_hash.h"

namespace plughost {

struct HashedFill {
  std::string hash;    // as content_hash.h gives it
  uint64_t bytes = 0;  // of the file it is the hash of
};

class FillHash {
 public:
  // Takes what writeAll writes to file on this thread while it lives.
  explicit FillHash(std::FILE* file);
  ~FillHash();
  FillHash(const FillHash&) = delete;
  FillHash& operator=(const FillHash&) = delete;

  // The hash of the bytes written from the file's start through writeAll
  // alone; none when anything else was written before any of them.
  std::optional<HashedFill> taken() const;

  // writeAll's part: bytes about to be written to file at its position now.
  static void writing(std::FILE* file, std::span<const uint8_t> bytes);

 private:
  std::FILE* file_;
  FillHash* outer_;  // the one this thread had before, restored after
  Xxh64 hash_;
  uint64_t bytes_ = 0;
  bool inOrder_ = true;
};

}  // namespace plughost
