/*
 * Takes each source from the queue to its PNG files. A source is offered to the plugins: an image
 * is converted at once, while an archive is listed and its members queued as tasks of their own,
 * to be fetched through the shared handles, offered again from memory and converted. The threads
 * share a count of unfinished members and a cut mark for each source. Whichever thread brings the
 * count to zero closes the archive and completes the source, unless some part of it was cut short.
 */
#include "items.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "archive_sizes.h"
#include "formats.h"
#include "glob.h"
#include "host_text.h"
#include "offer.h"
#include "os.h"
#include "paths.h"
#include "png_write.h"
#include "safe_name.h"
#include "text_util.h"

namespace plughost {

namespace fs = std::filesystem;

namespace {

// After this many failing frames in one source the rest are not tried.
constexpr int kMaxFrameFailures = 16;
constexpr size_t kMaxPathUnits = kMaxPluginPathUnits;
// The most pixel bytes of one source's frames kept for its animated
// thumbnail when no --animate or --sheet asks for all of them: past it the
// gallery shows the first frame instead, so that a source of many large
// frames cannot take all memory.
constexpr uint64_t kMaxKeptForThumbnail = uint64_t{256} << 20;

bool stopNow() { return os::stopRequested(); }

}  // namespace

// The opaque setting turns off only the transparency of index zero; a key colour is passed on
// either way.
pictures::Transparency transparencyFor(const std::string& plugin, const ItemSettings& settings) {
  pictures::Transparency t;
  t.indexZero = !settings.opaque && formats::indexZeroTransparent(plugin);
  t.keyColour = settings.keyColour;
  return t;
}

// Pads to the width of the last index, so that names sort in frame order: frame 3 of 12 gives
// ".03.png" (the last is 11), frame 3 of 10 gives ".3.png" (the last is 9).
std::string frameSuffix(int32_t frame, int32_t count) {
  if (count == 1) return ".png";
  const size_t width = std::to_string(count - 1).size();
  std::string digits = std::to_string(frame);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return "." + digits + ".png";
}

// The per-source tables hold one entry for each source and are indexed by slot, the source's
// position in sources.
Items::Items(const PluginSet& plugins, const std::vector<Source>& sources, OutputStage& output, WorkQueue<Task>& queue,
             ItemSettings settings)
    : plugins_(plugins),
      sources_(sources),
      output_(output),
      queue_(queue),
      settings_(std::move(settings)),
      pending_(new std::atomic<int64_t>[sources.size()]),
      cut_(new std::atomic<bool>[sources.size()]),
      bounds_(sources.size(), 0),
      dataPathProblems_(sources.size()),
      archives_(sources.size()) {
  for (size_t i = 0; i < sources.size(); ++i) {
    pending_[i] = 0;
    cut_[i] = false;
  }
}

void Items::queueSource(uint32_t slot) {
  if (!output_.kept(slot)) queue_.push(Task{.slot = slot});
}

// A source with recorded failures is completed like any other; only one that was cut short is not.
void Items::finish(uint32_t slot) {
  if (cut_[slot]) return;  // the next run does it again
  output_.complete(slot);
}

void Items::work(const Task& task) {
  if (task.isMember)
    workMember(task);
  else
    workFile(task);
}

// A member that crashed must still be counted down: otherwise the source's count would never reach
// zero, its archive would stay open and the source would never be finished. It counts as whole,
// because the failure is on record.
void Items::crashed(const Task& task, const std::string& what) {
  output_.fail(task.slot, {.memberIndex = task.isMember ? task.member.index : -1,
                           .member = task.isMember ? task.member.name : "",
                           .plugin = task.archive ? task.archive->name : "",
                           .code = FailureCode::HostError,
                           .reason = what});
  if (task.isMember) memberFinished(task.slot, true);
}

namespace {

// A member that an archive plugin claims and will not open from memory: an
// archive inside an archive, which is not entered (like one a plugin does
// open from memory), not a failure.
bool nestedArchive(const formats::Offer& refused) {
  return refused.refuser().plugin->family() != PluginFamily::Image && refused.resultCode() == ResultCode::Unsupported;
}

}  // namespace

void Items::noteNested(uint32_t slot, int64_t memberIndex, const std::string& member) {
  std::lock_guard<std::mutex> lock(notesMutex_);
  notes_.push_back({slot, memberIndex,
                    sources_[slot].display + " member " + memberLabel(memberIndex, member) +
                        ": an archive inside an archive is not entered"});
}

// Sorts a copy, so the notes stay for another call. The tuples compare by slot and then by member
// index as numbers: member 9 of slot 2 comes before member 10 of slot 2, and both before slot 3.
std::vector<std::string> Items::skipped() const {
  std::lock_guard<std::mutex> lock(notesMutex_);
  auto notes = notes_;
  std::sort(notes.begin(), notes.end());  // in the run's order, whatever thread noted them
  std::vector<std::string> lines;
  for (auto& n : notes) lines.push_back(std::move(std::get<2>(n)));
  return lines;
}

// Sorts out an offer that was not taken. True means there is nothing to report as a failure (no
// image, or a nested archive); false means the failure has been recorded here, so the caller must
// not record it again.
bool Items::refused(uint32_t slot, int64_t memberIndex, const std::string& member, const std::string& name,
                    const formats::Offer& offer) {
  switch (offer.outcome) {
    case formats::OfferOutcome::Taken:
    case formats::OfferOutcome::NotImage: return true;
    case formats::OfferOutcome::TooLong:
      output_.fail(slot, {.code = FailureCode::PathTooLong, .reason = "its path " + tooLong(offer.pathUnits)});
      return false;
    case formats::OfferOutcome::Unreadable:
      output_.fail(slot, {.memberIndex = memberIndex,
                          .member = member,
                          .code = FailureCode::Unreadable,
                          .reason = "cannot be read: " + offer.ioError});
      return false;
    case formats::OfferOutcome::Refused: break;
  }
  // Only a member can be a nested archive; a source on disk refused with the same code is a
  // failure.
  if (memberIndex >= 0 && nestedArchive(offer)) {
    noteNested(slot, memberIndex, member);
    return true;
  }
  // The code of the first plugin that claims the suffix; every claimer named.
  const std::string& plugin = offer.refuser().name;
  std::string others;
  for (size_t i = 1; i < offer.claimed.size(); ++i)
    others += "; " + offer.claimed[i].plugin->name + " " + resultCodeName(offer.claimed[i].code);
  std::string reason;
  // Asked only for a source, where the user can rename the file. The advice replaces the words for
  // the plugin's code, but the code itself is still recorded.
  if (memberIndex < 0 && name.find('\\') != std::string::npos)
    reason = "the name holds a '\\', which the plugins read as a folder separator; rename the file";
  else
    reason = formats::codeWords("Open", offer.code(), plugin);
  output_.fail(slot, {.memberIndex = memberIndex,
                      .member = member,
                      .plugin = plugin,
                      .call = "Open",
                      .code = offer.code(),
                      .reason = reason + others});
  return false;
}

void Items::workFile(const Task& task) {
  const uint32_t slot = task.slot;
  // A source whose members were queued is finished by its last member.
  if (readable(slot) && offerSource(slot)) return;
  // Reached by every source that queued no members: unreadable, a data file, refused, filtered, an
  // archive whose listing failed, or an image. An image stopped midway has its cut mark by now, so
  // finish leaves it incomplete.
  finish(slot);
}

// False settles the source: its kind has been described, and workFile goes straight on to finish
// it. A data file is no failure, so nothing is recorded against it.
bool Items::readable(uint32_t slot) {
  const Source& source = sources_[slot];
  if (!source.problem.empty()) {
    output_.describe(slot, SourceKind::Failed, "");
    output_.fail(
        slot, {.code = FailureCode::NotAFile, .reason = "it is " + source.problem + "; only regular files are read"});
    return false;
  }
  if (source.texData) {
    output_.describe(slot, SourceKind::DataFile, "");
    return false;
  }
  return true;
}

// The predicate of a sentence; callers put the subject before it, such as "its path ".
std::string Items::tooLong(size_t units) {
  return "has " + std::to_string(units) + " units, more than the " + std::to_string(kMaxPathUnits) +
         " a plugin can take; move the folder nearer the root";
}

std::string Items::dataFilePathProblem(const Source& source) {
  // A TEX index whose own path fits may have data files whose paths do not
  // (TEX0.DAT is a unit longer than TEX.DAT): the plugin cannot open those.
  std::string problem;
  // Starting at the limit lets one comparison do two jobs: a path that fits is passed over, and
  // among those too long the longest is named. With paths 1, 3 and 2 units over, the second is
  // reported.
  size_t longest = kMaxPathUnits;
  for (const fs::path& data : formats::texDataFiles(source.path)) {
    const size_t units = pluginPath(source.absolute.parent_path() / data.filename()).size();
    if (units <= longest) continue;
    longest = units;
    problem = "the path of its data file " + printable(pathText(data.filename())) + " " + tooLong(units);
  }
  return problem;
}

// True only when members were queued, which leaves finishing the source to them. On false the
// caller finishes it.
bool Items::offerSource(uint32_t slot) {
  const Source& source = sources_[slot];
  formats::Offer offer = formats::offerFileTo(plugins_.plugins(), source.path);
  if (offer.outcome != formats::OfferOutcome::Taken) {
    // Comes before describe because its answer chooses the kind.
    const bool notImage = refused(slot, -1, "", pathText(source.path.filename()), offer);
    output_.describe(slot, notImage ? SourceKind::NotImage : SourceKind::Failed, "");
    return false;
  }
  OpenHandle& handle = offer.handle;
  if (handle.plugin().family() != PluginFamily::Image) {
    output_.describe(slot, SourceKind::Archive, handle.owner().name);
    return enqueueMembers(slot, handle);
  }
  output_.describe(slot, SourceKind::Image, handle.owner().name);
  // An archive has already returned above: its own path is not held against --match, since its
  // members are matched by their names instead.
  if (!settings_.match.empty() && !pathMatches(settings_.match, source.matchPath)) {
    output_.describe(slot, SourceKind::Filtered, handle.owner().name);
    return false;
  }
  // The mark must be set before returning, since workFile calls finish next and finish reads it.
  if (!convertImage(handle, slot, output_.stem(slot), -1, "")) cut_[slot] = true;
  return false;
}

// Queues the members of a listed archive. The steps are in a fixed order: the tables and the count
// are filled and the handle is put away before the first push, because a worker may start on a
// member at once.
bool Items::enqueueMembers(uint32_t slot, OpenHandle& handle) {
  std::vector<MemberInfo> members;
  CallError error;
  if (!listMembers(handle, members, error)) {
    output_.fail(slot,
                 {.plugin = handle.owner().name, .call = "GetFileList", .code = error.code, .reason = error.detail});
    return false;
  }
  // Workers read both entries without a lock, so they must be written before any member is queued
  // and left alone afterwards.
  bounds_[slot] = archiveBound(sources_[slot].path);
  dataPathProblems_[slot] = dataFilePathProblem(sources_[slot]);
  uint64_t filtered = 0;
  std::vector<Task> tasks;
  for (MemberInfo& m : members) {
    if (!settings_.match.empty() && !pathMatches(settings_.match, m.name)) {
      ++filtered;
      continue;
    }
    // A member whose listed size is at fault is recorded and never queued, so it is not part of
    // the count below; the other members go on.
    const formats::SizeCheck size = formats::checkListedSize(m.size, bounds_[slot]);
    if (size.fault != formats::SizeFault::None) {
      output_.fail(slot, {.memberIndex = m.index,
                          .member = m.name,
                          .plugin = handle.owner().name,
                          .call = "GetFileList",
                          .code = formats::sizeFaultCode(size.fault),
                          .reason = size.detail});
      continue;
    }
    // Stems in member order, before any member is written: the names do not depend on the threads.
    Stem stem = output_.memberStem(slot, safeRelativePath(m.name));
    // The stem was made from the name before the member is moved here. The task points at the
    // plugin and not at the handle, which is moved away below, so the plugin must outlive the
    // tasks.
    tasks.push_back(Task{
        .slot = slot, .isMember = true, .member = std::move(m), .stem = std::move(stem), .archive = &handle.owner()});
  }
  output_.count(slot, members.size(), 0, filtered);
  // One more than the members, so that no member finishes the source before
  // all are queued.
  pending_[slot] = static_cast<int64_t>(tasks.size()) + 1;
  // With no tasks the handle stays with the caller, whose offer closes it.
  if (!tasks.empty()) archives_.keep(slot, std::move(handle));  // listed already: the members' fetches use it
  for (Task& t : tasks) queue_.push(std::move(t));
  // Gives back the extra one. With 3 tasks the count starts at 4, and whichever comes last, this
  // call or a member, brings it to 0. With no tasks it goes from 1 to 0 here and the source is
  // finished at once.
  memberFinished(slot, true);
  return true;
}

// The cut mark is set before the count goes down, so the thread that reaches zero sees the marks
// of all the others.
void Items::memberFinished(uint32_t slot, bool whole) {
  if (!whole) cut_[slot] = true;
  // The decrement and the test are one atomic step, so exactly one thread sees zero and finishes
  // the source.
  if (--pending_[slot] != 0) return;
  archives_.release(slot);
  finish(slot);
}

void Items::workMember(const Task& task) {
  HostBlock block;
  // A failed fetch counts as whole: it has been recorded, and trying it later is not what a cut
  // mark is for. Only a conversion stopped midway gives false. The block lives until offerMember
  // returns, as the image handle opened on it needs.
  const bool whole = !fetchBlock(task, block) || offerMember(task, block);
  memberFinished(task.slot, whole);
}

void Items::memberFailed(const Task& task, const std::string& call, FailureCode code, const std::string& reason) {
  output_.fail(task.slot, {.memberIndex = task.member.index,
                           .member = task.member.name,
                           .plugin = task.archive->name,
                           .call = call,
                           .code = code,
                           .reason = reason});
}

bool Items::fetchBlock(const Task& task, HostBlock& block) {
  const uint32_t slot = task.slot;
  FetchFailure failure;
  if (!archives_.fetch(slot, *task.archive, sources_[slot].path, task.member.index, block, failure)) {
    std::string reason = failure.error.detail;
    // Failures of the other calls bring their own detail; for GetFile the reason is made here from
    // the code.
    if (failure.call == "GetFile")
      // The file that holds the member cannot be opened: say why, when the path tells.
      reason = failure.error.code == FailureCode::NoHandle && !dataPathProblems_[slot].empty()
                   ? dataPathProblems_[slot]
                   : formats::codeWords("GetFile", failure.error.code, task.archive->name);
    memberFailed(task, failure.call, failure.error.code, reason);
    return false;
  }
  // The listed size was checked before queueing, but the plugin may hand over a different amount,
  // so the block itself is checked too.
  const formats::SizeCheck size = formats::checkHandedSize(block.size(), bounds_[slot]);
  if (size.fault != formats::SizeFault::None) {
    memberFailed(task, "GetFile", formats::sizeFaultCode(size.fault), size.detail);
    return false;
  }
  return true;
}

bool Items::offerMember(const Task& task, const HostBlock& block) {
  const uint32_t slot = task.slot;
  const MemberInfo& member = task.member;
  // The member is offered under the archive's own path with its safe name
  // behind it: the suffix rules see the member's name, and a plugin that reads
  // the path cannot reach a real file through it (the archive is no folder).
  const std::u16string path = offerPath(pluginPath(sources_[slot].absolute), safeRelativePath(member.name));
  // The block outlives the handle.
  formats::Offer offer = formats::offerContentTo(plugins_.plugins(), path, member.name, block.bytes());
  if (offer.outcome != formats::OfferOutcome::Taken) {
    // A failure was recorded by refused; only a member passed over without one is counted here.
    if (refused(slot, member.index, member.name, member.name, offer)) output_.count(slot, 0, 1, 0);
    return true;
  }
  if (offer.handle.plugin().family() != PluginFamily::Image) {
    noteNested(slot, member.index, member.name);
    output_.count(slot, 0, 1, 0);
    return true;
  }
  return convertImage(offer.handle, slot, task.stem, member.index, member.name);
}

// False only when the run was stopped before the image was done, which makes the caller mark the
// source as cut. An image that cannot be described or has no frames is settled and gives true.
bool Items::convertImage(const OpenHandle& image, uint32_t slot, const Stem& stem, int64_t memberIndex,
                         const std::string& memberName) {
  ImageRun run{.image = image, .slot = slot, .stem = stem};
  run.base.memberIndex = memberIndex;
  run.base.member = memberName;
  // For a source the plugin was already named by describe; a member's records have to carry their
  // own.
  if (memberIndex >= 0) run.base.plugin = image.owner().name;
  CallError error;
  if (!imageSummary(image, run.summary, error)) {
    output_.fail(slot, {.memberIndex = memberIndex,
                        .member = memberName,
                        .plugin = image.owner().name,
                        .call = "GetImageInfo",
                        .code = error.code,
                        .reason = error.detail});
    return true;
  }
  if (run.summary.count == 0) {
    if (memberIndex >= 0) output_.count(slot, 0, 1, 0);  // nothing in it to show
    return true;
  }
  run.base.frameCount = run.summary.count;
  run.transparency = transparencyFor(image.owner().name, settings_);
  // A single frame has nothing to animate or lay out in a sheet, so its pixels are let go once
  // written.
  run.keep = run.summary.count > 1;
  if (!convertFrames(run)) return false;
  // Empty when no frame was kept or when keepFrame dropped them for their size; then there is
  // nothing to build these files from.
  if (!run.kept.empty()) writeFrameFiles(run);
  // Asked again because the output may have stopped while the last files were written.
  return !output_.stopped();
}

// Failing frames are recorded and passed over, so true does not mean that every frame was written;
// false means the loop was stopped.
bool Items::convertFrames(ImageRun& run) {
  int failed = 0;
  for (int32_t f = 0; f < run.summary.count; ++f) {
    if (stopNow() || output_.stopped()) return false;  // the frames done so far stay; the next run redoes the source
    Frame frame;
    CallError error;
    if (fetchFrame(run.image, f, frame, error)) {
      if (!writeFrame(run, f, std::move(frame))) return false;
      continue;
    }
    frameFailed(run, f, error);
    // Counts all failures of this image, not only those in a row, and starts anew for each member.
    // If the 16th failure is frame 20 of 40, one record covers frames 21 to 39; if it is the last
    // frame, nothing is left to report.
    if (++failed >= kMaxFrameFailures && f + 1 < run.summary.count) {
      output_.fail(run.slot,
                   {.memberIndex = run.base.memberIndex,
                    .member = run.base.member,
                    .frame = f + 1,
                    .plugin = run.image.owner().name,
                    .code = FailureCode::GaveUp,
                    .reason = "frames " + std::to_string(f + 1) + " to " + std::to_string(run.summary.count - 1) +
                              " not tried after " + std::to_string(failed) + " failures"});
      break;
    }
  }
  return true;
}

// BadImage comes with a detail of its own; any other code is put into words together with the
// plugin's name.
void Items::frameFailed(const ImageRun& run, int32_t f, const CallError& error) {
  const std::string& plugin = run.image.owner().name;
  output_.fail(run.slot,
               {.memberIndex = run.base.memberIndex,
                .member = run.base.member,
                .frame = f,
                .plugin = plugin,
                .call = "GetImage",
                .code = error.code,
                .reason = error.code == FailureCode::BadImage ? error.detail
                                                              : formats::codeWords("GetImage", error.code, plugin)});
}

// Writes one frame and its thumbnail. True also covers a frame that could not be written, so the
// next one is tried; false ends the whole image.
bool Items::writeFrame(ImageRun& run, int32_t f, Frame frame) {
  OutputRecord meta = run.base;
  meta.role = OutputRole::Frame;
  meta.frame = f;
  meta.width = frame.header.width;
  meta.height = frame.header.height;
  meta.colourType = frame.header.colourType;
  // An empty frame is listed without a file, and it is not kept for the animation or the sheet.
  if (frame.empty()) {
    output_.listEmpty(run.slot, std::move(meta));
    return true;
  }
  if (settings_.palette && frame.view.type == ColourType::Indexed && frame.view.palette != nullptr) {
    // For a member the owner is the source's path with the member's name behind it: "a.dat" and
    // "b" give "a.dat/b".
    const std::string owner = sources_[run.slot].relative + (run.base.memberIndex < 0 ? "" : "/" + run.base.member);
    meta.palette = usePalette(run.slot, run.base.memberIndex, f, owner, frame.view.palette);
  }
  const std::string suffix = frameSuffix(f, run.summary.count);
  std::string placed;
  const auto fill = [&](std::FILE* file, std::string& writeError) {
    return writePng(file, frame.view, settings_.pngLevel, run.transparency, writeError);
  };
  // A failed write costs only this frame, unless it stopped the output as a whole.
  if (!output_.write(run.slot, run.stem, suffix, meta, fill, "", &placed)) return !output_.stopped();
  if (!writeThumbnail(run.slot, run.stem, suffix, meta, frame.view, run.transparency)) return false;
  // Moves the frame away, so it must come after the thumbnail, which still reads the view. The
  // name is taken from what write reported in placed.
  if (run.keep) keepFrame(run, std::move(frame), lastPart(placed));
  return true;
}

void Items::keepFrame(ImageRun& run, Frame frame, std::string name) {
  // Widened before multiplying: 40000 by 30000 pixels at 4 bytes are 4.8 billion bytes, more than
  // 32 bits hold.
  run.keptBytes +=
      uint64_t{frame.view.width} * frame.view.height * static_cast<uint64_t>(bytesPerPixel(frame.view.type));
  run.kept.push_back(std::move(frame));
  run.names.push_back(std::move(name));
  // At 4 bytes a pixel, 64 frames of 1024 by 1024 are exactly the limit and stay; the 65th drops
  // them all. Clearing keep stops later frames from being gathered again, and frames and names are
  // cleared together because they pair up by position.
  if (!settings_.animate && !settings_.sheet && run.keptBytes > kMaxKeptForThumbnail) {
    run.keep = false;
    run.kept.clear();
    run.names.clear();
  }
}

}  // namespace plughost
