// What a version of a game is, as diff compares it and a snapshot keeps it:
// each source file, and each member of an archive, with its size and the hash
// of its bytes, and for a picture each frame's size, colour type, palette and
// the hashes of its decoded pixels. Hashes are XXH64 (xxh64.h).
//
// Paths are '/'-separated below the version's folder; a member's path is its
// archive's path, '/', and the member's name as its archive lists it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "orva_plugin.h"

namespace plughost::versions {

// What a file or member is to the plugins.
enum class EntryKind { Picture, Archive, NotImage, Unreadable };

using PaletteColours = std::array<uint8_t, 768>;  // red, green, blue of the 256 entries

struct FrameRecord {
  uint32_t width = 0, height = 0;
  ColourType type = ColourType::Rgb;
  uint64_t colours = 0;  // the frame as colours: red, green, blue, alpha per pixel (an indexed one through its palette)
  uint64_t indices = 0;  // an indexed frame's index bytes; 0 for the others
  std::optional<PaletteColours> palette;  // an indexed frame's
  bool operator==(const FrameRecord&) const = default;
};

// A source file or a member of an archive.
struct Entry {
  std::string path;
  uint64_t bytes = 0;
  uint64_t hash = 0;  // of the bytes; a TEX index's covers its data files
  EntryKind kind = EntryKind::NotImage;
  std::string plugin;  // the plugin that read it (Picture, Archive)
  std::string reason;  // Unreadable: the plugin's reason
  std::vector<FrameRecord> frames;
  // The pictures it holds, to know it again under another path: its frames'
  // sizes and colours; the bytes' hash for a file that is no picture.
  uint64_t likeness() const;
};

struct SourceRecord {
  Entry entry;
  std::filesystem::path file;  // where it lies (a version read from a folder)
  std::vector<Entry> members;  // an archive's, in its order
  bool decoded = false;        // kind, frames and members are known (not only the bytes' hash)
};

// One version: its sources by path (in byte order of their paths).
struct VersionRecord {
  std::string label;  // as given on the command line
  bool snapshot = false;
  std::vector<SourceRecord> sources;
};

// How a member is known in both versions: its name, and which of the members
// of that name it is (an archive may list a name twice: the n-th pairs with
// the n-th).
std::vector<std::string> memberKeys(const std::vector<Entry>& members);

// The name of an entry kind in a snapshot.
const char* entryKindName(EntryKind kind);
std::optional<EntryKind> entryKindFrom(const std::string& name);

}  // namespace plughost::versions
