// The archive rebuilders before their check.
#pragma once

#include <set>
#include <vector>

#include "draft.h"
#include "tex_index.h"

namespace plughost::rebuild {

// The map's keys are positions in the directory, from 0; its values are whole new members.
Bytes rebuildPackBytes(std::span<const uint8_t> original, const std::map<int32_t, Bytes>& members);

std::vector<TexEntry> readTexIndex(std::span<const uint8_t> index);
std::set<int32_t> texFileNumbers(const std::vector<TexEntry>& entries, const std::map<int32_t, Bytes>& members);
// The result has the full index but only those data files that hold a replaced member.
TexFiles rebuildTexFiles(const TexFiles& original, const std::map<int32_t, Bytes>& members);

}  // namespace plughost::rebuild
