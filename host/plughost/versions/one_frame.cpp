#include "one_frame.h"

#include <exception>
#include <vector>

#include "paths.h"
#include "text_util.h"
#include "version_record.h"
#include "xxh64.h"

namespace plughost::versions {

namespace {

// The member of the decoded archive at the place: the one listed at its
// index when its name is the place's, else the first of that name.
const std::vector<FrameColours>* memberFrames(const DecodedSource& decoded, const std::string& path,
                                              int64_t memberIndex) {
  const std::vector<Entry>& members = decoded.record.members;
  if (memberIndex >= 0 && static_cast<uint64_t>(memberIndex) < members.size() &&
      members[static_cast<size_t>(memberIndex)].path == path)
    return &decoded.colours[1 + static_cast<size_t>(memberIndex)];
  for (size_t i = 0; i < members.size(); ++i)
    if (members[i].path == path) return &decoded.colours[1 + i];
  return nullptr;
}

}  // namespace

std::optional<FrameColours> decodeOneFrame(const PluginSet& plugins, const FramePlace& place, std::string& reason) {
  SourceRecord hashed;
  hashed.entry.path = place.below;
  hashed.file = place.file;
  const std::string memberPath = place.below + "/" + place.member;
  // Only the member asked for is decoded; the others are only hashed.
  const MemberPlan plan = [&](const std::string& key, const Entry&) {
    const bool wanted = key.size() > memberPath.size() && key.compare(0, memberPath.size(), memberPath) == 0 &&
                        key[memberPath.size()] == '\0';
    return MemberChoice{.decode = wanted, .keepColours = wanted};
  };
  const DecodedSource decoded = decodeSource(plugins, hashed, true, plan);
  const Entry& entry = decoded.record.entry;
  if (entry.kind == EntryKind::Unreadable) {
    reason = entry.reason;
    return std::nullopt;
  }
  const std::vector<FrameColours>* frames =
      place.memberIndex < 0 ? &decoded.colours[0] : memberFrames(decoded, memberPath, place.memberIndex);
  if (frames == nullptr || place.frame < 0 || static_cast<size_t>(place.frame) >= frames->size()) {
    reason = "its frame is not there";
    return std::nullopt;
  }
  return (*frames)[static_cast<size_t>(place.frame)];
}

std::optional<std::string> sourceHash(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(osPath(file), ec)) return std::nullopt;
  try {
    std::vector<std::string> warnings;
    const VersionRecord one = hashVersion(file, 1, warnings);
    if (one.sources.size() != 1 || one.sources[0].entry.kind == EntryKind::Unreadable) return std::nullopt;
    return hashHex(one.sources[0].entry.hash);
  } catch (const std::exception&) {
    return std::nullopt;  // gone, or not readable: the old version is not there
  }
}

}  // namespace plughost::versions
