// A version read from the disk, in two steps: every source's bytes hashed
// (cheap: no plugin is asked), and then, only for the sources diff needs,
// decoded by the plugins: an archive's members fetched and each offered like
// a file, every frame fetched and hashed, its colours kept when asked (to
// count the pixels that changed and to draw them in the report).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "plugin_set.h"
#include "version_record.h"

namespace plughost::versions {

// The files below a folder, or one file, with their bytes hashed on jobs
// threads; plughost's own files (the manifest and journal at the top of an
// output folder, .plughost records anywhere) and the data files of a TEX
// index (its hash covers them) left out. Throws FatalError for an input that
// does not exist or cannot be read. The folder leaveOut (a report being
// written into the version's folder) is not walked into.
VersionRecord hashVersion(const std::filesystem::path& input, unsigned jobs, std::vector<std::string>& warnings,
                          const std::filesystem::path& leaveOut = {});

// Whether a path below a version's folder is one of plughost's own files.
bool isPlughostOwn(const std::string& path);

// A frame's colours: red, green, blue, alpha per pixel, rows top first.
struct FrameColours {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  ColourType type = ColourType::Rgba;  // as the plugin gave it
  // An indexed frame's own: one index a pixel, and 256 entries of 4 bytes as
  // the plugins give them (byte 0 unused, then red, green, blue); empty else.
  std::vector<uint8_t> indices, palette;
};

struct DecodedSource {
  SourceRecord record;                             // decoded = true
  std::vector<std::vector<FrameColours>> colours;  // [0] the source's frames, [1 + i] member i's: where kept
};

// What is done with a member of an archive once its bytes are hashed: it is
// decoded (else only its size and hash are known), its colours kept.
struct MemberChoice {
  bool decode = true;
  bool keepColours = false;
};
// Asked with the member's key (memberKeys) and its entry as hashed.
using MemberPlan = std::function<MemberChoice(const std::string& key, const Entry& hashed)>;

// The source's kind, frames and members as the plugins see them; a
// picture's colours kept when asked, an archive's members as plan says
// (without one: every member decoded, its colours kept when asked).
DecodedSource decodeSource(const PluginSet& plugins, const SourceRecord& hashed, bool keepColours,
                           const MemberPlan& plan = {});

}  // namespace plughost::versions
