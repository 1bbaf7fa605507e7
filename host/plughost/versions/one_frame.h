// One frame of one source of a version (a file, or a member of an archive),
// decoded through the plugins as diff decodes them, for rebase: the old and
// the new frame of an edit whose frame changed, to tell a change of palette
// alone and to show the old frame beside a conflict.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "plugin_set.h"
#include "version_scan.h"

namespace plughost::versions {

// Where a frame lies: the source's file and its path below its version's
// folder, the member (index -1: the file itself) and the frame's index.
struct FramePlace {
  std::filesystem::path file;
  std::string below;
  int64_t memberIndex = -1;
  std::string member;
  int32_t frame = 0;
};

// The frame's colours (and indices and palette when indexed); nothing, with
// the reason in words, when the plugins do not give it.
std::optional<FrameColours> decodeOneFrame(const PluginSet& plugins, const FramePlace& place, std::string& reason);

// The hash of the bytes of the file at path as the manifest records a
// source's (content of a TEX index with its data files); nothing when it
// cannot be read.
std::optional<std::string> sourceHash(const std::filesystem::path& file);

}  // namespace plughost::versions
