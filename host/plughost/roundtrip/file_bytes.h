// Whole files read into memory, for the originals an import rebuilds and the
// PNG files it reads back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "confined_tree.h"

namespace plughost::roundtrip {

using Bytes = std::vector<uint8_t>;

// The bytes of a regular file of at most maxBytes; false with a reason.
bool readWholeFile(const std::filesystem::path& path, uint64_t maxBytes, Bytes& bytes, std::string& error);

// The first count bytes of a regular file of at most maxBytes (all of them
// when it is shorter) and its size; false with a reason.
bool readFileHead(const std::filesystem::path& path, size_t count, uint64_t maxBytes, Bytes& head, uint64_t& size,
                  std::string& error);

// A folder whose files are read only through a confined tree: no link in any
// component is followed and no FIFO or device waited on, so that a folder
// someone handed over (PNG_DIR) gives nothing from outside it. Paths are
// relative, '/'-separated and plain.
class ConfinedFiles {
 public:
  // Throws FatalError when root is no folder or cannot be opened.
  explicit ConfinedFiles(const std::filesystem::path& root);
  const keep::ConfinedTree& tree() const { return tree_; }
  // Whether anything (a link too) lies at path, in folders that are folders.
  bool exists(const std::string& path) const;
  bool readWhole(const std::string& path, uint64_t maxBytes, Bytes& bytes, std::string& error) const;
  bool readHead(const std::string& path, size_t count, uint64_t maxBytes, Bytes& head, uint64_t& size,
                std::string& error) const;

 private:
  keep::FileStream open(const std::string& path, uint64_t maxBytes, uint64_t& size, std::string& error) const;
  keep::ConfinedTree tree_;
};

}  // namespace plughost::roundtrip
