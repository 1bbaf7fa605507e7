/*
 * Turns queued tasks into PNG files and failure records. A source task is checked, offered to the
 * plugins and either converted on the spot or, for an archive, split into member tasks that go
 * back on the same queue; a member is fetched, size-checked, offered from memory and converted the
 * same way. Workers share the per-source counters pending_ and cut_: the last member to finish
 * completes its source, and a source that was cut short is not completed. A recorded failure still
 * counts as handled, so false from the conversion methods means that the run stopped.
 */
#include "items.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "formats.h"
#include "glob.h"
#include "host_text.h"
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
constexpr size_t kCachedArchives = 4;
constexpr size_t kMaxPathUnits = kMaxPluginPathUnits;
// The most pixel bytes of one source's frames kept for its animated
// thumbnail when no --animate or --sheet asks for all of them: past it the
// gallery shows the first frame instead, so that a source of many large
// frames cannot take all memory.
constexpr uint64_t kMaxKeptForThumbnail = uint64_t{256} << 20;

bool stopNow() { return os::stopRequested(); }

}  // namespace

pictures::Transparency transparencyFor(const std::string& plugin, const ItemSettings& settings) {
  pictures::Transparency t;
  t.indexZero = !settings.opaque && formats::indexZeroTransparent(plugin);
  t.keyColour = settings.keyColour;
  return t;
}

std::string frameSuffix(int32_t frame, int32_t count) {
  if (count == 1) return ".png";
  // The width is that of the last frame number, so that names sort in frame order: with 12 frames
  // the last is 11, two digits, and frame 3 becomes .03.png; with 10 frames the last is 9 and it
  // is .3.png.
  const size_t width = std::to_string(count - 1).size();
  std::string digits = std::to_string(frame);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return "." + digits + ".png";
}

Items::Items(const PluginSet& plugins, const std::vector<Source>& sources, OutputStage& output, WorkQueue<Task>& queue,
             ItemSettings settings)
    : plugins_(plugins),
      sources_(sources),
      output_(output),
      queue_(queue),
      settings_(std::move(settings)),
      pending_(new std::atomic<int64_t>[sources.size()]),
      cut_(new std::atomic<bool>[sources.size()]),
      bounds_(sources.size(), 0) {
  for (size_t i = 0; i < sources.size(); ++i) {
    pending_[i] = 0;
    cut_[i] = false;
  }
}

void Items::queueSource(uint32_t slot) {
  if (!output_.kept(slot)) queue_.push(Task{.slot = slot});
}

void Items::finish(uint32_t slot) {
  if (cut_[slot]) return;  // the next run does it again
  output_.complete(slot);
}

void Items::work(const Task& task, WorkerState& state) {
  if (task.isMember)
    workMember(task, state);
  else
    workFile(task);
}

// Member index -1 stands for the source itself. A member must still be counted off, or pending_
// would not reach zero and its source would not be completed; a source task is not finished here,
// so it is not recorded as complete.
void Items::crashed(const Task& task, const std::string& what) {
  output_.fail(task.slot, {.memberIndex = task.isMember ? task.member.index : -1,
                           .member = task.isMember ? task.member.name : "",
                           .plugin = task.archive ? task.archive->name : "",
                           .code = FailureCode::HostError,
                           .reason = what});
  if (task.isMember) memberFinished(task.slot, true);
}

// Sorts an item without a handle into one of three outcomes: a read error is a failure, a name no
// plugin claims (or one that shares only the suffix) adds to notImages, and anything else is a
// failure charged to the first claimer.
void Items::refused(uint32_t slot, int64_t memberIndex, const std::string& member, const std::string& name,
                    std::span<const uint8_t> head, const OfferResult& offer, uint64_t& notImages) {
  if (!offer.ioError.empty()) {
    output_.fail(slot, {.memberIndex = memberIndex,
                        .member = member,
                        .code = FailureCode::Unreadable,
                        .reason = "cannot be read: " + offer.ioError});
    return;
  }
  const auto claimers = plugins_.claiming(name);
  if (claimers.empty() || formats::sharesSuffixOnly(name, head)) {
    ++notImages;
    return;
  }
  // The code of the first plugin that claims the suffix; every claimer named.
  FailureCode code = FailureCode::Failed;
  std::string others;
  bool first = true;
  // Refusals are picked out claimer by claimer, so the order of the claimers decides which comes
  // first, not the order of the refusals. With claimers A and B, A's code becomes the failure's
  // code and B is appended with its own code name. If no claimer left a refusal, the code stays
  // Failed.
  for (const LoadedPlugin* claimer : claimers)
    for (const Refusal& r : offer.refusals) {
      if (r.plugin != claimer) continue;
      if (first)
        code = failureCodeOf(r.code);
      else
        others += "; " + claimer->name + " " + resultCodeName(r.code);
      first = false;
    }
  std::string reason;
  if (memberIndex < 0 && name.find('\\') != std::string::npos)
    reason = "the name holds a '\\', which the plugins read as a folder separator; rename the file";
  else
    reason = formats::codeWords("Open", code, claimers.front()->name);
  output_.fail(slot, {.memberIndex = memberIndex,
                      .member = member,
                      .plugin = claimers.front()->name,
                      .call = "Open",
                      .code = code,
                      .reason = reason + others});
}

void Items::workFile(const Task& task) {
  const uint32_t slot = task.slot;
  // A source whose members were queued is finished by its last member.
  if (readable(slot) && offerSource(slot)) return;
  finish(slot);
}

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
  const std::u16string path = pluginPath(source.absolute);
  if (path.size() > kMaxPathUnits) {
    output_.describe(slot, SourceKind::Failed, "");
    output_.fail(slot,
                 {.code = FailureCode::PathTooLong,
                  .reason = "its path has " + std::to_string(path.size()) + " units, more than the " +
                            std::to_string(kMaxPathUnits) + " a plugin can take; move the folder nearer the root"});
    return false;
  }
  return true;
}

bool Items::offerSource(uint32_t slot) {
  const Source& source = sources_[slot];
  OfferResult offer = offerFile(plugins_, source.path);
  if (!offer.handle) {
    std::vector<uint8_t> head;
    std::string ignored;
    readHead(source.path, kHeadBytes, head, ignored);
    uint64_t notImages = 0;
    // notImages starts at zero and can only become one here, so it answers whether the file is no
    // image or a failure.
    refused(slot, -1, "", pathText(source.path.filename()), head, offer, notImages);
    output_.describe(slot, notImages ? SourceKind::NotImage : SourceKind::Failed, "");
    return false;
  }
  const OpenHandle& handle = offer.handle;
  if (handle.plugin().family() != PluginFamily::Image) {
    output_.describe(slot, SourceKind::Archive, handle.owner().name);
    return enqueueMembers(slot, handle);
  }
  output_.describe(slot, SourceKind::Image, handle.owner().name);
  if (!settings_.match.empty() && !pathMatches(settings_.match, source.matchPath)) {
    output_.describe(slot, SourceKind::Filtered, handle.owner().name);
    return false;
  }
  // False means that the run stopped midway; the mark must be set before workFile calls finish,
  // which then leaves the source uncompleted.
  if (!convertImage(handle, slot, output_.stem(slot), -1, "")) cut_[slot] = true;
  return false;
}

bool Items::enqueueMembers(uint32_t slot, const OpenHandle& handle) {
  std::vector<MemberInfo> members;
  CallError error;
  if (!listMembers(handle, members, error)) {
    output_.fail(slot,
                 {.plugin = handle.owner().name, .call = "GetFileList", .code = error.code, .reason = error.detail});
    return false;
  }
  // Written before any member is queued, because the workers that take the members read it without
  // a lock.
  bounds_[slot] = archiveBound(sources_[slot].path);
  uint64_t filtered = 0;
  std::vector<Task> tasks;
  for (MemberInfo& m : members) {
    if (!settings_.match.empty() && !pathMatches(settings_.match, m.name)) {
      ++filtered;
      continue;
    }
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
    tasks.push_back(Task{
        .slot = slot, .isMember = true, .member = std::move(m), .stem = std::move(stem), .archive = &handle.owner()});
  }
  output_.count(slot, members.size(), 0, filtered);
  // One more than the members, so that no member finishes the source before
  // all are queued.
  pending_[slot] = static_cast<int64_t>(tasks.size()) + 1;
  for (Task& t : tasks) queue_.push(std::move(t));
  // Takes off the extra one: three tasks start the count at 4 and this call makes it 3 if none is
  // done yet. With no tasks it goes from 1 to 0 and finishes the source here, which is why the
  // method returns true even then; workFile must not finish it a second time.
  memberFinished(slot, true);
  return true;
}

void Items::memberFinished(uint32_t slot, bool whole) {
  // Set before the count goes down, so that whichever worker brings it to zero sees the mark in
  // finish.
  if (!whole) cut_[slot] = true;
  if (--pending_[slot] == 0) finish(slot);
}

// Each return is preceded by exactly one memberFinished: a missed call would leave the source
// uncompleted, a second one could complete it while members are still being worked on. Failures
// pass true, because the member has been dealt with and its failure recorded.
void Items::workMember(const Task& task, WorkerState& state) {
  const uint32_t slot = task.slot;
  const Source& source = sources_[slot];
  const MemberInfo& member = task.member;
  const std::string& archiveName = task.archive->name;
  bool whole = true;
  auto fail = [&](const std::string& call, FailureCode code, const std::string& reason) {
    output_.fail(slot, {.memberIndex = member.index,
                        .member = member.name,
                        .plugin = archiveName,
                        .call = call,
                        .code = code,
                        .reason = reason});
  };
  // Each worker reads members through archive handles of its own.
  auto cached = std::find_if(state.archives.begin(), state.archives.end(),
                             [&](const auto& entry) { return entry.first == slot; });
  if (cached == state.archives.end()) {
    OfferResult reopened = openWith(*task.archive, source.path);
    std::vector<MemberInfo> ignored;
    CallError error;
    if (!reopened.handle) {
      fail("Open", reopened.refusals.empty() ? FailureCode::Unreadable : failureCodeOf(reopened.refusals.front().code),
           "the archive could not be opened again");
      memberFinished(slot, true);
      return;
    }
    if (!listMembers(reopened.handle, ignored, error)) {  // some archive plugins serve members only once listed
      fail("GetFileList", error.code, error.detail);
      memberFinished(slot, true);
      return;
    }
    // New handles go in front and the one at the back is dropped, so a fifth archive pushes out
    // the one opened first; finding an entry again does not move it forward.
    state.archives.emplace_front(slot, std::move(reopened.handle));
    if (state.archives.size() > kCachedArchives) state.archives.pop_back();
    cached = state.archives.begin();
  }
  HostBlock block;
  CallError error;
  if (!fetchMember(cached->second, member.index, block, error)) {
    fail("GetFile", error.code, formats::codeWords("GetFile", error.code, archiveName));
    memberFinished(slot, true);
    return;
  }
  // Checked again on the block itself, since the size checked at listing was only what the
  // archive's list said.
  const formats::SizeCheck size = formats::checkHandedSize(block.size(), bounds_[slot]);
  if (size.fault != formats::SizeFault::None) {
    fail("GetFile", formats::sizeFaultCode(size.fault), size.detail);
    memberFinished(slot, true);
    return;
  }
  // The member is offered under the archive's own path with its safe name
  // behind it: the suffix rules see the member's name, and a plugin that reads
  // the path cannot reach a real file through it (the archive is no folder).
  const std::u16string path = offerPath(pluginPath(source.absolute), safeRelativePath(member.name));
  {
    OfferResult offer = offerMemory(plugins_, path, block.bytes());  // the block outlives the handle
    if (!offer.handle) {
      uint64_t notImages = 0;
      refused(slot, member.index, member.name, member.name, block.bytes(), offer, notImages);
      output_.count(slot, 0, notImages, 0);
    } else if (offer.handle.plugin().family() != PluginFamily::Image) {
      output_.count(slot, 0, 1, 0);  // an archive inside an archive is not entered
    } else {
      whole = convertImage(offer.handle, slot, task.stem, member.index, member.name);
    }
  }
  memberFinished(slot, whole);
}

bool Items::convertImage(const OpenHandle& image, uint32_t slot, const Stem& stem, int64_t memberIndex,
                         const std::string& memberName) {
  ImageRun run{.image = image, .slot = slot, .stem = stem};
  run.base.memberIndex = memberIndex;
  run.base.member = memberName;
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
  run.keep = run.summary.count > 1;
  if (!convertFrames(run)) return false;
  // Empty for a single frame, when the thumbnail limit was passed, or when no frame could be
  // written; writeFrameFiles looks at the first frame and needs at least one.
  if (!run.kept.empty()) writeFrameFiles(slot, stem, run.base, run.kept, run.names, run.transparency);
  return !output_.stopped();
}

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
    // Failures are counted over the whole source, not in a row. With 20 frames of which the first
    // 16 fail, f is 15 here and the record says that frames 16 to 19 were not tried; if the
    // sixteenth failure is the last frame, nothing is left to skip and there is no such record.
    // Giving up still returns true, so the source counts as handled.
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

bool Items::writeFrame(ImageRun& run, int32_t f, Frame frame) {
  OutputRecord meta = run.base;
  meta.role = OutputRole::Frame;
  meta.frame = f;
  meta.width = frame.header.width;
  meta.height = frame.header.height;
  meta.colourType = frame.header.colourType;
  // Listed so that the frame is not missing from the record, but it gets no file, no thumbnail and
  // no place among the kept frames; the kept list can thus be shorter than the frame count.
  if (frame.empty()) {
    output_.listEmpty(run.slot, std::move(meta));
    return true;
  }
  if (settings_.palette && frame.view.type == ColourType::Indexed && frame.view.palette != nullptr) {
    const std::string owner = sources_[run.slot].relative + (run.base.memberIndex < 0 ? "" : "/" + run.base.member);
    meta.palette = usePalette(run.slot, run.base.memberIndex, f, owner, frame.view.palette);
  }
  const std::string suffix = frameSuffix(f, run.summary.count);
  std::string placed;
  const auto fill = [&](std::FILE* file, std::string& writeError) {
    return writePng(file, frame.view, settings_.pngLevel, run.transparency, writeError);
  };
  // A failed write that did not stop the output costs only this frame: true lets the loop go on,
  // without a thumbnail or a kept copy for it.
  if (!output_.write(run.slot, run.stem, suffix, meta, fill, "", &placed)) return !output_.stopped();
  if (!writeThumbnail(run.slot, run.stem, suffix, meta, frame.view, run.transparency)) return false;
  // Comes last, because the frame is moved away and both writes above needed its view. The name
  // kept is the one the output stage placed, and it is later handed to the atlas.
  if (run.keep) keepFrame(run, std::move(frame), lastPart(placed));
  return true;
}

void Items::keepFrame(ImageRun& run, Frame frame, std::string name) {
  run.keptBytes +=
      uint64_t{frame.view.width} * frame.view.height * static_cast<uint64_t>(bytesPerPixel(frame.view.type));
  run.kept.push_back(std::move(frame));
  run.names.push_back(std::move(name));
  // At 4 bytes a pixel a 1024 by 1024 frame takes 4 MiB, so 64 of them fill the limit exactly and
  // the 65th goes past it. Everything kept is then dropped, names with frames, and keep is turned
  // off so that later frames are written but not held; convertImage finds the list empty and makes
  // no animated thumbnail.
  if (!settings_.animate && !settings_.sheet && run.keptBytes > kMaxKeptForThumbnail) {
    run.keep = false;
    run.kept.clear();
    run.names.clear();
  }
}

}  // namespace plughost
