#include "source_rebuild.h"

#include "errors.h"
#include "file_bytes.h"
#include "formats.h"
#include "frame_edits.h"
#include "host_text.h"
#include "items.h"
#include "paths.h"
#include "safe_name.h"
#include "text_util.h"

namespace plughost::roundtrip {

namespace fs = std::filesystem;

namespace {

// A game file larger than this is copied, never read whole.
constexpr uint64_t kMaxRebuiltBytes = uint64_t{2} << 30;

SourceOutcome failed(SourceOutcome outcome, std::string reason, std::string member = {}) {
  outcome.result = SourceResult::Failed;
  outcome.reason = std::move(reason);
  outcome.member = printable(member);
  return outcome;
}

std::string folderOf(const std::string& below) {
  const size_t slash = below.rfind('/');
  return slash == std::string::npos ? std::string() : below.substr(0, slash + 1);
}

// The number n of a data file named tex<n>.dat in any letter case; nothing otherwise.
std::optional<int32_t> dataFileNumber(const std::string& name) {
  if (!formats::isTexDataName(name)) return std::nullopt;
  try {
    return std::stoi(name.substr(3, name.size() - 7));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// The frames of one image looked at and, when some were edited, the image rebuilt.
struct RebuildStage::Edited {
  bool changed = false;
  rebuild::Outcome outcome;
  std::string refusal;
};

RebuildStage::RebuildStage(const PluginSet& plugins, const ImportPlan& plan, const ImportOptions& options,
                           ModFolder& mod)
    : plugins_(plugins), plan_(plan), options_(options), mod_(mod) {}

const LoadedPlugin* RebuildStage::plugin(const std::string& name) const {
  for (const LoadedPlugin& p : plugins_.plugins())
    if (p.name == name) return &p;
  return nullptr;
}

rebuild::MapOptions RebuildStage::mapOptions(const std::string& plugin) const {
  rebuild::MapOptions m;
  m.nearest = options_.nearest;
  m.indexZeroTransparent = plan_.indexZeroTransparent && formats::indexZeroTransparent(plugin);
  m.keyColour = plan_.keyColour;
  return m;
}

namespace {

// Edits of the image open in handle, and the image rebuilt with them.
template <class Rebuild>
void editAndRebuild(const fs::path& pngDir, const ImagePngs& pngs, const OpenHandle& handle,
                    const rebuild::MapOptions& map, Rebuild&& rebuildWith, bool& changed, rebuild::Outcome& outcome,
                    std::string& refusal) {
  std::vector<RgbaImage> originals;
  FrameEdits edits;
  if (!originalFrames(handle, {map.indexZeroTransparent, map.keyColour}, originals, refusal) ||
      !findEdits(pngDir, pngs, originals, edits, refusal))
    return;
  changed = !edits.empty();
  if (changed) outcome = rebuildWith(edits);
  if (changed && !outcome) refusal = outcome.refusal;
}

}  // namespace

SourceOutcome RebuildStage::rebuild(const PlannedSource& source, unsigned worker) {
  const fs::path scratch = mod_.scratch("check-" + std::to_string(worker));
  std::error_code ec;
  fs::create_directories(osPath(scratch), ec);
  const rebuild::Checker checker{std::span<const LoadedPlugin>(plugins_.plugins()), scratch};
  return source.treatment == Treatment::Archive ? archive(source, checker) : image(source, checker);
}

SourceOutcome RebuildStage::image(const PlannedSource& source, const rebuild::Checker& checker) {
  SourceOutcome outcome;
  const ImagePngs& pngs = source.images.front();
  const LoadedPlugin* reader = plugin(source.record.plugin);
  const auto format = rebuild::imageFormatOf(source.record.plugin, source.original);
  if (reader == nullptr) return failed(outcome, "the plugin " + printable(source.record.plugin) + " is not loaded");
  OfferResult offer = openWith(*reader, source.original);
  if (!offer.handle) return failed(outcome, reader->name + " cannot open the original any more");
  Bytes bytes;
  std::string error;
  bool changed = false;
  rebuild::Outcome rebuilt;
  const rebuild::MapOptions map = mapOptions(reader->name);
  editAndRebuild(
      options_.pngDir, pngs, offer.handle, map,
      [&](const FrameEdits& edits) {
        if (!format) return rebuild::Outcome{{}, {}, "no writer for what " + reader->name + " reads"};
        if (!readWholeFile(source.original, kMaxRebuiltBytes, bytes, error))
          return rebuild::Outcome{{}, {}, "cannot read the original: " + error};
        return rebuild::rebuildImage(checker, *format, bytes, edits, map);
      },
      changed, rebuilt, error);
  if (!error.empty()) return failed(outcome, error);
  if (!changed) return unedited(source);
  outcome.framesEdited = rebuilt.summary.framesEdited;
  outcome.roundedPixels = rebuilt.summary.roundedPixels;
  outcome.nearestPixels = rebuilt.summary.nearestPixels;
  if (placeRebuilt(source.below, rebuilt.bytes, source.original, outcome)) outcome.result = SourceResult::Rebuilt;
  return outcome;
}

SourceOutcome RebuildStage::archive(const PlannedSource& source, const rebuild::Checker& checker) {
  SourceOutcome outcome;
  const LoadedPlugin* reader = plugin(source.record.plugin);
  if (reader == nullptr) return failed(outcome, "the plugin " + printable(source.record.plugin) + " is not loaded");
  OfferResult offer = openWith(*reader, source.original);
  if (!offer.handle) return failed(outcome, reader->name + " cannot open the original any more");
  std::vector<MemberInfo> listing;  // some archive plugins serve members only once listed
  CallError call;
  if (!listMembers(offer.handle, listing, call))
    return failed(outcome, "GetFileList " + call.code + ": " + call.detail);
  std::map<int32_t, Bytes> members;
  for (const ImagePngs& pngs : source.images) {
    HostBlock block;
    if (pngs.member < 0 || static_cast<uint64_t>(pngs.member) >= listing.size() ||
        listing[static_cast<size_t>(pngs.member)].name != pngs.memberName)
      return failed(outcome, "the archive no longer lists this member where the convert found it", pngs.memberName);
    if (!fetchMember(offer.handle, static_cast<int32_t>(pngs.member), block, call))
      return failed(outcome, "GetFile " + call.code + ": " + call.detail, pngs.memberName);
    const LoadedPlugin* imageReader = plugin(pngs.plugin);
    const auto format = rebuild::imageFormatOf(pngs.plugin, pathFromText(pngs.memberName));
    if (imageReader == nullptr)
      return failed(outcome, "the plugin " + printable(pngs.plugin) + " is not loaded", pngs.memberName);
    const std::u16string path = memberPath(pluginPath(source.original), safeRelativePath(pngs.memberName));
    OfferResult member = offerMemory(std::span<const LoadedPlugin>(imageReader, 1), path, block.bytes());
    if (!member.handle) return failed(outcome, imageReader->name + " cannot open it any more", pngs.memberName);
    bool changed = false;
    rebuild::Outcome rebuilt;
    std::string refusal;
    const rebuild::MapOptions map = mapOptions(imageReader->name);
    editAndRebuild(
        options_.pngDir, pngs, member.handle, map,
        [&](const FrameEdits& edits) {
          if (!format) return rebuild::Outcome{{}, {}, "no writer for what " + imageReader->name + " reads"};
          return rebuild::rebuildImage(checker, *format, block.bytes(), edits, map);
        },
        changed, rebuilt, refusal);
    if (!refusal.empty()) return failed(outcome, refusal, pngs.memberName);
    if (!changed) continue;
    outcome.framesEdited += rebuilt.summary.framesEdited;
    outcome.roundedPixels += rebuilt.summary.roundedPixels;
    outcome.nearestPixels += rebuilt.summary.nearestPixels;
    members[static_cast<int32_t>(pngs.member)] = std::move(rebuilt.bytes);
  }
  offer.handle = {};
  if (members.empty()) return unedited(source);
  Bytes bytes;
  std::string error;
  if (!readWholeFile(source.original, kMaxRebuiltBytes, bytes, error))
    return failed(outcome, "cannot read the original: " + error);
  if (reader->name == "splitarchive") return texArchive(source, checker, bytes, members, outcome);
  const rebuild::Outcome pack = rebuild::rebuildPack(checker, bytes, members);
  if (!pack) return failed(outcome, pack.refusal);
  if (placeRebuilt(source.below, pack.bytes, source.original, outcome)) outcome.result = SourceResult::Rebuilt;
  return outcome;
}

// The data file of this number beside a TEX index, as the convert saw it
// (any letter case), or as the plugin names it.
std::string RebuildStage::dataFileBelow(const PlannedSource& index, int32_t number) const {
  const std::string folder = folderOf(index.below);
  for (const PlannedSource& s : plan_.sources)
    if (folderOf(s.below) == folder && dataFileNumber(s.below.substr(folder.size())) == number) return s.below;
  return folder + "TEX" + std::to_string(number) + ".DAT";
}

SourceOutcome RebuildStage::texArchive(const PlannedSource& source, const rebuild::Checker& checker, const Bytes& index,
                                       const std::map<int32_t, Bytes>& members, SourceOutcome outcome) {
  std::string refusal;
  rebuild::TexFiles original{index, {}};
  const std::set<int32_t> numbers = rebuild::texDataFilesFor(index, members, refusal);
  if (!refusal.empty()) return failed(outcome, refusal);
  const fs::path folder = source.original.parent_path();
  std::map<int32_t, fs::path> dataFiles;
  for (int32_t n : numbers) {
    const std::string below = dataFileBelow(source, n);
    const fs::path& file = dataFiles[n] = folder / pathFromText(below.substr(folderOf(below).size()));
    std::string error;
    if (!readWholeFile(file, kMaxRebuiltBytes, original.dataFiles[n], error))
      return failed(outcome, "cannot read its data file " + printable(pathText(file)) + ": " + error);
  }
  const rebuild::TexOutcome tex = rebuild::rebuildTex(checker, original, members);
  if (!tex) return failed(outcome, tex.refusal);
  // The data files first: an index is never placed before what it points into.
  for (const auto& [n, bytes] : tex.files.dataFiles)
    if (!placeRebuilt(dataFileBelow(source, n), bytes, dataFiles.at(n), outcome)) return outcome;
  if (!placeRebuilt(source.below, tex.files.index, source.original, outcome)) return outcome;
  outcome.result = SourceResult::Rebuilt;
  return outcome;
}

bool RebuildStage::placeRebuilt(const std::string& below, const Bytes& bytes, const fs::path& original,
                                SourceOutcome& outcome) {
  {
    std::lock_guard lock(mutex_);
    rebuilt_.insert(below);
  }
  std::string reason;
  const Placed placed = mod_.place(below, {bytes, nullptr}, original, reason);
  if (placed == Placed::Refused) {
    outcome = failed(std::move(outcome), printable(below) + ": " + reason);
    return false;
  }
  outcome.files.push_back({below, placed == Placed::Written});
  return true;
}

SourceOutcome RebuildStage::unedited(const PlannedSource& source) {
  if (options_.changedOnly) return {};
  return copy(source);
}

SourceOutcome RebuildStage::copy(const PlannedSource& source) {
  SourceOutcome outcome;
  std::string reason;
  const Placed placed = mod_.place(source.below, {{}, &source.original}, source.original, reason);
  if (placed == Placed::Refused) return failed(outcome, reason);
  outcome.result = SourceResult::Copied;
  outcome.files.push_back({source.below, placed == Placed::Written});
  return outcome;
}

bool RebuildStage::writtenByRebuild(const std::string& below) {
  std::lock_guard lock(mutex_);
  return rebuilt_.count(below) != 0;
}

}  // namespace plughost::roundtrip
