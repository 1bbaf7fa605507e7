// The changes between two versions: one closed set of classes, each change
// naming where it is (the path in the new version; in the old one for a
// removal) and, for the classes of a picture's frames, the frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plughost::versions {

enum class ChangeClass {
  Added,
  Removed,
  Moved,          // the same pictures (or bytes) under another path, or in another archive
  PixelsChanged,  // a frame's colours differ
  PaletteOnly,    // the same indices, other colours (or the same colours, reordered)
  FramesAdded,
  FramesRemoved,
  SizeChanged,   // a frame's width or height
  BytesOnly,     // the bytes differ, every decoded frame is the same
  BytesChanged,  // a file that is no picture
  Unreadable,    // a plugin cannot read it in one version (or both)
};
inline constexpr size_t kChangeClasses = 11;
inline constexpr std::array<ChangeClass, kChangeClasses> kAllClasses = {
    ChangeClass::Added,       ChangeClass::Removed,      ChangeClass::Moved,         ChangeClass::PixelsChanged,
    ChangeClass::PaletteOnly, ChangeClass::FramesAdded,  ChangeClass::FramesRemoved, ChangeClass::SizeChanged,
    ChangeClass::BytesOnly,   ChangeClass::BytesChanged, ChangeClass::Unreadable};

// "pixels-changed": the form of JSON, the report's filter and classes.
const char* className(ChangeClass c);
// "pixels changed": the form of the text lines and the report's words.
const char* classWords(ChangeClass c);

struct Box {
  uint32_t x = 0, y = 0, width = 0, height = 0;
};

// Where a changed frame's pictures are in the report (relative to it); empty
// when none were written.
struct FrameImages {
  std::string oldImage, newImage, difference;
};

struct Change {
  ChangeClass kind = ChangeClass::BytesChanged;
  std::string path;     // in the new version; a removal's in the old
  std::string oldPath;  // moved: where it was
  std::string archive;  // the archive that holds path, for a member (its group in the report)
  int32_t frame = -1;   // a frame's change; -1 for the whole file or member
  // pixels changed: how many, and where; unknown when the old pixels are
  // not at hand (a snapshot keeps only their hash)
  std::optional<uint64_t> pixels;
  std::optional<Box> box;
  // palette only: the entries that differ, and whether the colours are the same, reordered
  std::vector<uint8_t> entries;
  bool reordered = false;
  std::optional<std::array<uint8_t, 768>> oldPalette, newPalette;
  uint32_t oldWidth = 0, oldHeight = 0, newWidth = 0, newHeight = 0;  // a frame's sizes
  int32_t oldFrames = 0, newFrames = 0;                               // frames added or removed
  int64_t members = -1;  // an archive added or removed: how many members it lists
  uint64_t oldBytes = 0, newBytes = 0;
  std::string reason;  // unreadable: the plugin's reason in each version that has one
  FrameImages images;
};

// By path, then frame, then class: the order of every view.
bool changeBefore(const Change& a, const Change& b);

struct DiffCounts {
  std::array<uint64_t, kChangeClasses> byClass{};
  uint64_t sourcesOld = 0, sourcesNew = 0;
  uint64_t decoded = 0;  // sources whose bytes differed, so decoded
  uint64_t total() const;
};
DiffCounts countChanges(const std::vector<Change>& changes);

}  // namespace plughost::versions
