/*
 * Turns one planned source into files of the mod folder. rebuild() first makes sure the game's
 * file is still the one converted, then hands it to image() or archive(). Both open the original
 * with the plugin its record names and let edited() look for changed frames; a rebuilder runs only
 * when there are some. archive() does this member by member, then packs the changed members,
 * through texArchive() where an index has separate data files. Results are placed by
 * placeRebuilt(), or by copy() when nothing was edited. Calls may run side by side: they share the
 * decode budget and the set of rebuilt paths, which the mutex guards.
 */
#include "source_rebuild.h"

#include "content_hash.h"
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

// Takes the outcome so far and keeps its warnings, counts and placed files beside the failure, so
// nothing already gathered is lost.
SourceOutcome failed(SourceOutcome outcome, FailureRecord failure) {
  outcome.result = SourceResult::Failed;
  outcome.failure = std::move(failure);
  return outcome;
}

// The failure records of an import: the host's own, a plugin's call, an
// edit the format cannot take (or a rebuild that does not read back).
FailureRecord hostFailure(FailureCode code, std::string reason) { return {.code = code, .reason = std::move(reason)}; }
FailureRecord refusal(std::string reason) { return hostFailure(FailureCode::Refused, std::move(reason)); }
FailureRecord callFailed(const std::string& plugin, const char* call, const CallError& error) {
  return {.plugin = plugin, .call = call, .code = error.code, .reason = error.detail};
}
FailureRecord notOpened(const std::string& plugin, const OfferResult& offer) {
  FailureRecord f{.plugin = plugin,
                  .call = "Open",
                  .code = FailureCode::BadFormat,
                  .reason = "it does not open the original any more"};
  // A read error replaces the whole record, plugin and call included: the disk failed, not the
  // plugin.
  if (!offer.ioError.empty()) f = hostFailure(FailureCode::Unreadable, "cannot read the original: " + offer.ioError);
  return f;
}
FailureRecord notLoaded(const std::string& plugin) {
  return {.plugin = printable(plugin), .code = FailureCode::HostError, .reason = "the plugin is not loaded"};
}
// Of a member: the record names it.
FailureRecord ofMember(FailureRecord f, const ImagePngs& pngs) {
  f.memberIndex = pngs.member;
  f.member = pngs.memberName;
  return f;
}

// The slash stays on the result, so folder + name is a path again and substr(folder.size()) is the
// bare name: "a/b/tex1.dat" gives "a/b/", and a name without a slash gives "".
std::string folderOf(const std::string& below) {
  const size_t slash = below.rfind('/');
  return slash == std::string::npos ? std::string() : below.substr(0, slash + 1);
}

// The number n of a data file named tex<n>.dat in any letter case; nothing otherwise.
std::optional<int32_t> dataFileNumber(const std::string& name) {
  if (!formats::isTexDataName(name)) return std::nullopt;
  try {
    // Three characters of "tex" and four of ".dat" come off: "tex12.dat" has 9, so 2 remain, "12".
    // A number too large for an int makes stoi throw, which counts as no data file.
    return std::stoi(name.substr(3, name.size() - 7));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void addSummary(SourceOutcome& outcome, const rebuild::Summary& summary) {
  outcome.framesEdited += summary.framesEdited;
  outcome.roundedPixels += summary.roundedPixels;
  outcome.nearestPixels += summary.nearestPixels;
}

}  // namespace

// All five arguments are kept as references and must outlive the stage.
RebuildStage::RebuildStage(const PluginSet& plugins, const ImportPlan& plan, const ImportOptions& options,
                           const ConfinedFiles& pngDir, ModFolder& mod)
    : plugins_(plugins), plan_(plan), options_(options), pngDir_(pngDir), mod_(mod) {}

// The name must match exactly; null means it is not loaded, which callers report with notLoaded().
const LoadedPlugin* RebuildStage::plugin(const std::string& name) const {
  for (const LoadedPlugin& p : plugins_.plugins())
    if (p.name == name) return &p;
  return nullptr;
}

rebuild::MapOptions RebuildStage::mapOptions(const std::string& plugin) const {
  rebuild::MapOptions m;
  m.nearest = options_.nearest;
  // Both must agree: the plan's setting alone does not make index zero transparent for a plugin
  // whose format has no such rule.
  m.indexZeroTransparent = plan_.indexZeroTransparent && formats::indexZeroTransparent(plugin);
  m.keyColour = plan_.keyColour;
  return m;
}

// Callers must test refusal before changed. A failure to read the frames or find the edits leaves
// changed false, which on its own looks like an unedited image, while a refused rebuild leaves it
// true.
RebuildStage::Edited RebuildStage::edited(const ImagePngs& pngs, const OpenHandle& image,
                                          std::optional<rebuild::ImageFormat> format, const rebuild::MapOptions& map,
                                          const RebuildWith& rebuildWith) {
  Edited e;
  Originals originals;
  FrameEdits edits;
  if (!originalFrames(image, format, {map.indexZeroTransparent, map.keyColour}, originals, e.refusal) ||
      !findEdits(pngDir_, pngs, originals, decodeBudget_, edits, e.refusal, e.warnings))
    return e;
  e.changed = !edits.empty();
  if (e.changed) e.outcome = rebuildWith(edits);
  if (e.changed && !e.outcome) e.refusal = e.outcome.refusal;
  return e;
}

// Whether the game's file is the one the convert read: the same size and,
// where the manifest has it, the same hash (a time alone changes nothing:
// a copied game is the same game). Its edits were made on that file's
// pixels, so another file would take them where they do not belong.
std::optional<FailureRecord> RebuildStage::changedSinceConvert(const PlannedSource& source) const {
  std::error_code ec;
  const uint64_t size = fs::file_size(osPath(source.original), ec);
  if (ec)
    return hostFailure(FailureCode::Unreadable,
                       "the game's file is not where the convert read it" +
                           std::string(options_.game ? "" : " (a game folder moved? give it with --game)"));
  // The size is compared first because a difference settles the matter without reading the file.
  // The hash is worked out only for equal sizes, and a file that cannot be opened for it counts as
  // changed.
  bool same = size == source.record.size;
  if (same && !source.record.hash.empty()) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openRegularFile(source.original), std::fclose);
    same = file && keep::contentHash(file.get()) == source.record.hash;
  }
  if (same) return std::nullopt;
  return refusal("changed since the convert; convert it again");
}

// Any treatment but Archive goes to image(), which takes the first entry of source.images, so such
// a source must have one.
SourceOutcome RebuildStage::rebuild(const PlannedSource& source) {
  if (std::optional<FailureRecord> changed = changedSinceConvert(source)) return failed({}, std::move(*changed));
  const rebuild::Checker checker{std::span<const LoadedPlugin>(plugins_.plugins()), mod_.checkFiles()};
  try {
    return source.treatment == Treatment::Archive ? archive(source, checker) : image(source, checker);
  } catch (const rebuild::CheckStopped& e) {
    throw FatalError(e.what());  // a full disk: the run stops with its one line
  }
}

SourceOutcome RebuildStage::image(const PlannedSource& source, const rebuild::Checker& checker) {
  SourceOutcome outcome;
  const LoadedPlugin* reader = plugin(source.record.plugin);
  if (reader == nullptr) return failed(outcome, notLoaded(source.record.plugin));
  OfferResult offer = openWith(*reader, source.original);
  if (!offer.handle) return failed(outcome, notOpened(reader->name, offer));
  const auto format = rebuild::imageFormatOf(reader->name, source.original);
  const rebuild::MapOptions map = mapOptions(reader->name);
  // The original's bytes are read only once an edit asks for them.
  const Edited e = edited(source.images.front(), offer.handle, format, map, [&](const FrameEdits& edits) {
    // This runs inside edited(), before it returns, so the locals captured by reference are still
    // alive.
    Bytes bytes;
    std::string error;
    // A missing writer is refused here and not earlier, so an image that nobody edited can still
    // be copied.
    if (!format) return rebuild::Outcome{{}, {}, "no writer for what " + reader->name + " reads"};
    if (!readWholeFile(source.original, kMaxRebuiltBytes, bytes, error))
      return rebuild::Outcome{{}, {}, "cannot read the original: " + error};
    return rebuild::rebuildImage(checker, *format, bytes, edits, map);
  });
  // Taken over before the refusal is looked at, so a failed outcome carries the warnings too.
  outcome.warnings = e.warnings;
  if (!e.refusal.empty()) return failed(outcome, refusal(e.refusal));
  if (!e.changed) {
    // unedited() starts a fresh outcome, so the warnings have to be moved across.
    SourceOutcome copied = unedited(source);
    copied.warnings = std::move(outcome.warnings);
    return copied;
  }
  addSummary(outcome, e.outcome.summary);
  // On a refusal placeRebuilt() has already turned outcome into the failure; the result may be set
  // only when it returns true.
  if (placeRebuilt(source.below, e.outcome.bytes, source.original, outcome)) outcome.result = SourceResult::Rebuilt;
  return outcome;
}

// One member's frames looked at and, when edited, the member rebuilt into
// members; false with the failure in outcome.
bool RebuildStage::memberEdit(const OpenHandle& archive, const std::vector<MemberInfo>& listing,
                              const PlannedSource& source, const ImagePngs& pngs, const rebuild::Checker& checker,
                              std::map<int32_t, Bytes>& members, SourceOutcome& outcome) {
  // Names the member in the record and returns false, so each step below can leave with one
  // return.
  const auto fail = [&](FailureRecord failure) {
    outcome = failed(std::move(outcome), ofMember(std::move(failure), pngs));
    return false;
  };
  // The negative test comes before the cast, and the range test before the listing is indexed. The
  // name is compared as well, since a valid index may by now belong to another member, whose
  // frames the edits were not made for.
  if (pngs.member < 0 || static_cast<uint64_t>(pngs.member) >= listing.size() ||
      listing[static_cast<size_t>(pngs.member)].name != pngs.memberName)
    return fail(
        hostFailure(FailureCode::HostError, "the archive no longer lists this member where the convert found it"));
  // Declared before the handle that is opened on its bytes, so it is destroyed after it. The
  // rebuild reads the member's original bytes from here as well.
  HostBlock block;
  CallError call;
  if (!fetchMember(archive, static_cast<int32_t>(pngs.member), block, call))
    return fail(callFailed(source.record.plugin, "GetFile", call));
  const LoadedPlugin* reader = plugin(pngs.plugin);
  if (reader == nullptr) return fail(notLoaded(pngs.plugin));
  const std::u16string path = offerPath(pluginPath(source.original), safeRelativePath(pngs.memberName));
  // The span holds one plugin, the one recorded for this member, so no other plugin can take it
  // and return different frames.
  OfferResult member = offerMemory(std::span<const LoadedPlugin>(reader, 1), path, block.bytes());
  if (!member.handle) return fail(notOpened(reader->name, member));
  // The format follows from the member's own name, not from the archive's.
  const auto format = rebuild::imageFormatOf(reader->name, pathFromText(pngs.memberName));
  const rebuild::MapOptions map = mapOptions(reader->name);
  Edited e = edited(pngs, member.handle, format, map, [&](const FrameEdits& edits) {
    if (!format) return rebuild::Outcome{{}, {}, "no writer for what " + reader->name + " reads"};
    return rebuild::rebuildImage(checker, *format, block.bytes(), edits, map);
  });
  outcome.warnings.insert(outcome.warnings.end(), e.warnings.begin(), e.warnings.end());
  if (!e.refusal.empty()) return fail(refusal(e.refusal));
  // Success without an entry in members: archive() takes an empty map to mean that there is
  // nothing to pack.
  if (!e.changed) return true;
  addSummary(outcome, e.outcome.summary);
  // Keyed by the member's index in the archive, which is how the pack and TEX rebuilders are told
  // what to replace.
  members[static_cast<int32_t>(pngs.member)] = std::move(e.outcome.bytes);
  return true;
}

SourceOutcome RebuildStage::archive(const PlannedSource& source, const rebuild::Checker& checker) {
  SourceOutcome outcome;
  const LoadedPlugin* reader = plugin(source.record.plugin);
  if (reader == nullptr) return failed(outcome, notLoaded(source.record.plugin));
  std::map<int32_t, Bytes> members;
  {
    // The offer lives only in this block, so it is gone before the original is read whole and the
    // results are placed.
    OfferResult offer = openWith(*reader, source.original);
    if (!offer.handle) return failed(outcome, notOpened(reader->name, offer));
    std::vector<MemberInfo> listing;  // some archive plugins serve members only once listed
    CallError call;
    if (!listMembers(offer.handle, listing, call))
      return failed(outcome, callFailed(reader->name, "GetFileList", call));
    // A member whose edit is refused stays as the game has it; the others' edits are taken.
    for (const ImagePngs& pngs : source.images) {
      // A fresh outcome for each member keeps one failure from marking the whole archive as
      // failed: only the failure record, warnings and counts are merged below, not the result.
      SourceOutcome member;
      if (!memberEdit(offer.handle, listing, source, pngs, checker, members, member) && member.failure)
        outcome.refusedMembers.push_back(std::move(*member.failure));
      outcome.warnings.insert(outcome.warnings.end(), member.warnings.begin(), member.warnings.end());
      outcome.framesEdited += member.framesEdited;
      outcome.roundedPixels += member.roundedPixels;
      outcome.nearestPixels += member.nearestPixels;
    }
  }
  // Reached when no member was edited and also when every edited one was refused; the refusals go
  // along with the copy so they are still reported.
  if (members.empty()) {
    SourceOutcome copied = unedited(source);
    copied.refusedMembers = std::move(outcome.refusedMembers);
    copied.warnings = std::move(outcome.warnings);
    return copied;
  }
  Bytes bytes;
  std::string error;
  if (!readWholeFile(source.original, kMaxRebuiltBytes, bytes, error))
    return failed(outcome, hostFailure(FailureCode::Unreadable, "cannot read the original: " + error));
  // The outcome is passed on with the refused members, warnings and counts gathered so far.
  if (reader->name == formats::kTexPlugin) return texArchive(source, checker, bytes, members, outcome);
  const rebuild::Outcome pack = rebuild::rebuildPack(checker, bytes, members);
  if (!pack) return failed(outcome, refusal(pack.refusal));
  if (placeRebuilt(source.below, pack.bytes, source.original, outcome)) outcome.result = SourceResult::Rebuilt;
  return outcome;
}

// The data file of this number beside a TEX index, as the convert saw it
// (any letter case), or as the plugin names it.
std::string RebuildStage::dataFileBelow(const PlannedSource& index, int32_t number) const {
  // For index "data/tex.idx" and number 3, a planned source "data/Tex3.dat" is returned in that
  // spelling; without one the answer is "data/TEX3.DAT".
  const std::string folder = folderOf(index.below);
  for (const PlannedSource& s : plan_.sources)
    if (folderOf(s.below) == folder && dataFileNumber(s.below.substr(folder.size())) == number) return s.below;
  return folder + "TEX" + std::to_string(number) + ".DAT";
}

SourceOutcome RebuildStage::texArchive(const PlannedSource& source, const rebuild::Checker& checker, const Bytes& index,
                                       const std::map<int32_t, Bytes>& members, SourceOutcome outcome) {
  std::string refused;
  rebuild::TexFiles original{index, {}};
  // Only the data files these members need are asked for, so the others are neither read nor
  // rebuilt here.
  const std::set<int32_t> numbers = rebuild::texDataFilesFor(index, members, refused);
  if (!refused.empty()) return failed(outcome, refusal(refused));
  const fs::path folder = source.original.parent_path();
  std::map<int32_t, fs::path> dataFiles;
  for (int32_t n : numbers) {
    const std::string below = dataFileBelow(source, n);
    // The name found in the plan is joined to the index's own folder. The path is kept by number
    // because placing the rebuilt file needs its original again.
    const fs::path& file = dataFiles[n] = folder / pathFromText(below.substr(folderOf(below).size()));
    std::string error;
    if (!readWholeFile(file, kMaxRebuiltBytes, original.dataFiles[n], error))
      return failed(outcome, hostFailure(FailureCode::Unreadable,
                                         "cannot read its data file " + printable(pathText(file)) + ": " + error));
  }
  const rebuild::TexOutcome tex = rebuild::rebuildTex(checker, original, members);
  if (!tex) return failed(outcome, refusal(tex.refusal));
  // The data files first: an index is never placed before what it points into.
  for (const auto& [n, bytes] : tex.files.dataFiles)
    if (!placeRebuilt(dataFileBelow(source, n), bytes, dataFiles.at(n), outcome)) return outcome;
  // Result becomes Rebuilt only after this last placement; a refusal at any file returns the
  // failure, with the files placed before it still listed.
  if (!placeRebuilt(source.below, tex.files.index, source.original, outcome)) return outcome;
  outcome.result = SourceResult::Rebuilt;
  return outcome;
}

bool RebuildStage::placeRebuilt(const std::string& below, const Bytes& bytes, const fs::path& original,
                                SourceOutcome& outcome) {
  {
    // Recorded before the file is placed, so writtenByRebuild() is true from then on, even if the
    // placing is refused. The lock ends with this block and is not held during the disk work.
    std::lock_guard lock(mutex_);
    rebuilt_.insert(below);
  }
  std::string reason;
  // The content comes from memory here, with no source path; copy() does the reverse and gives
  // only the path.
  const Placed placed = mod_.place(below, {bytes, nullptr}, original, reason);
  if (placed == Placed::Refused) {
    outcome = failed(std::move(outcome), hostFailure(FailureCode::WriteError, printable(below) + ": " + reason));
    return false;
  }
  outcome.files.push_back({below, placed == Placed::Written});
  return true;
}

SourceOutcome RebuildStage::unedited(const PlannedSource& source) {
  // With changedOnly nothing is placed and the outcome lists no file.
  if (options_.changedOnly) return {};
  return copy(source);
}

// Hands over a path instead of bytes, so the size limit of a rebuild does not apply. The path is
// not added to the rebuilt set, so writtenByRebuild() does not report it.
SourceOutcome RebuildStage::copy(const PlannedSource& source) {
  SourceOutcome outcome;
  std::string reason;
  const Placed placed = mod_.place(source.below, {{}, &source.original}, source.original, reason);
  if (placed == Placed::Refused) return failed(outcome, hostFailure(FailureCode::WriteError, reason));
  outcome.result = SourceResult::Copied;
  outcome.files.push_back({source.below, placed == Placed::Written});
  return outcome;
}

// False may only mean not yet: ask once the rebuilds that could write this path have finished.
bool RebuildStage::writtenByRebuild(const std::string& below) {
  std::lock_guard lock(mutex_);
  return rebuilt_.count(below) != 0;
}

}  // namespace plughost::roundtrip
