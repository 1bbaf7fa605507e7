// The plan of an import: what the convert in PNG_DIR read, from its
// manifest, and what becomes of each file. A source whose frames or members
// came out as pictures is looked at for edits; every other file the convert
// saw (not images, TEX data files, sources that failed, files --match left
// out) is copied as it is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "manifest.h"

namespace plughost::roundtrip {

// The PNG files convert wrote for one image: a file, or one archive member.
struct FramePng {
  int32_t frame = 0;
  std::string path;  // relative to PNG_DIR
  uint32_t width = 0;
  uint32_t height = 0;
};
struct ImagePngs {
  int64_t member = -1;  // -1: the source file itself
  std::string memberName;
  std::string plugin;  // the image plugin that read it
  std::vector<FramePng> frames;
  std::string sheet, atlas;  // --sheet: the sheet and its atlas, relative; empty without
};

enum class Treatment { Image, Archive, Copy };

struct PlannedSource {
  SourceRecord record;
  std::filesystem::path original;  // where the game's file is read from now
  std::string below;               // its path in MOD_DIR, '/'-separated
  Treatment treatment = Treatment::Copy;
  std::vector<ImagePngs> images;  // Image: one; Archive: one per member that gave frames
};

struct ImportPlan {
  std::vector<PlannedSource> sources;
  std::set<std::string> named;                   // every file the manifest names, relative to PNG_DIR
  std::vector<OutputRecord> animations;          // the animated PNGs (--animate), which are never read back
  std::vector<std::string> setAside;             // the user's edits convert set aside (.mine.png), never read back
  std::vector<std::filesystem::path> gameRoots;  // the convert's input folders, as found now
  bool indexZeroTransparent = true;              // the convert's --opaque, reversed
  std::optional<uint32_t> keyColour;             // the convert's --key-colour
};

// Where the game's files are read from: never from the manifest alone,
// which anyone may have edited. game is where the convert's single input
// lies now (--game); otherwise the input folders that this machine's convert
// recorded in PNG_DIR's journal (recorded), and a source is read only below
// the one of those its record names.
struct GameRoots {
  std::optional<std::filesystem::path> game;
  std::optional<std::vector<std::string>> recorded;  // none: PNG_DIR has no journal of this machine's
};

// The plan from the text of PNG_DIR's manifest.json. False with one plain
// line in error for a manifest that is damaged, not a convert's, or names
// paths that leave the game folder or a game folder the roots do not give.
bool readImportPlan(const std::string& manifestText, const GameRoots& roots, ImportPlan& plan, std::string& error);

}  // namespace plughost::roundtrip
