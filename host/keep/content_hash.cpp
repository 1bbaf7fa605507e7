#include "content_hash.h"

#include <memory>

#include "confined_tree.h"

namespace plughost::keep {

std::string contentHash(std::span<const uint8_t> bytes) { return hashHex(xxh64(bytes)); }

std::optional<std::string> contentHash(std::FILE* file) {
  Xxh64 hash;
  // Not zeroed: fread fills what is hashed, and zeroing 256 KiB for every
  // file is more work than hashing a game's small file.
  constexpr size_t kChunk = size_t{1} << 18;
  const std::unique_ptr<uint8_t[]> buffer = std::make_unique_for_overwrite<uint8_t[]>(kChunk);
  for (size_t n; (n = std::fread(buffer.get(), 1, kChunk, file)) > 0;) hash.update({buffer.get(), n});
  if (std::ferror(file)) return std::nullopt;
  return hashHex(hash.digest());
}

std::optional<std::string> contentHash(const ConfinedTree& tree, std::string_view path) {
  std::error_code ec;
  FileStream file = tree.openRead(path, ec);
  if (!file) return std::nullopt;
  return contentHash(file.get());
}

}  // namespace plughost::keep
