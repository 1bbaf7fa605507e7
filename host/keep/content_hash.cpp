#include "content_hash.h"

#include <vector>

#include "confined_tree.h"

namespace plughost::keep {

std::string contentHash(std::span<const uint8_t> bytes) { return hashHex(xxh64(bytes)); }

std::optional<std::string> contentHash(std::FILE* file) {
  Xxh64 hash;
  std::vector<uint8_t> buffer(size_t{1} << 18);
  for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;) hash.update({buffer.data(), n});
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
