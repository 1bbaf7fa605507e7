// The content hash of the files an output folder's records name: XXH64
// (seed 0, xxh64.h) as sixteen hex digits. It tells whether a file's bytes
// are still those a record gives (a source unchanged, a file still
// plughost's, an edit), where a change is an accident or a user's edit, not
// an attack: nothing is ever removed on a matching hash alone (removal also
// needs the file's identity, see journal.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "xxh64.h"

namespace plughost::keep {

class ConfinedTree;

std::string contentHash(std::span<const uint8_t> bytes);
// The hash of what is left to read of an open file; none on a read error.
std::optional<std::string> contentHash(std::FILE* file);
// Of a regular file below the tree (none when it is missing or unreadable).
std::optional<std::string> contentHash(const ConfinedTree& tree, std::string_view path);

}  // namespace plughost::keep
