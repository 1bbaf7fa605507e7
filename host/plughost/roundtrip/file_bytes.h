// Whole files read into memory, for the originals an import rebuilds and the
// PNG files it reads back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace plughost::roundtrip {

using Bytes = std::vector<uint8_t>;

// The bytes of a regular file of at most maxBytes; false with a reason.
bool readWholeFile(const std::filesystem::path& path, uint64_t maxBytes, Bytes& bytes, std::string& error);

// The first count bytes of a regular file of at most maxBytes (all of them
// when it is shorter) and its size; false with a reason.
bool readFileHead(const std::filesystem::path& path, size_t count, uint64_t maxBytes, Bytes& head, uint64_t& size,
                  std::string& error);

}  // namespace plughost::roundtrip
