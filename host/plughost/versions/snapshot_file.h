// A snapshot: a version kept as its record alone (version_record.h), so that
// the old version need not be kept to diff against it.
//
// The file is JSON lines: a head line {"type":"snapshot","format":1,...};
// each distinct palette once ({"type":"palette","id":N,"colours":<1536 hex
// digits>}); each source ({"type":"source",...}) followed by its members
// ({"type":"member",...}), with path, bytes, hash (16 hex digits of XXH64),
// kind, plugin, reason and frames as [width, height, colour type, colours
// hash, indices hash, palette id or -1]; and an end line that counts the
// sources, so a file cut short is told from a whole one.
#pragma once

#include <filesystem>
#include <string>

#include "version_record.h"

namespace plughost::versions {

// Whether the file begins as a snapshot does.
bool looksLikeSnapshot(const std::filesystem::path& file);

// Written whole under a temporary name beside file, then moved into place.
// Throws FatalError when it cannot be.
void writeSnapshot(const VersionRecord& version, const std::filesystem::path& file);

// Throws FatalError for a file that is damaged, cut short or no snapshot;
// every value is checked before it is used.
VersionRecord readSnapshot(const std::filesystem::path& file);

}  // namespace plughost::versions
