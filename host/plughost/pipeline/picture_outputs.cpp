// The files of a source beside its frames: a thumbnail for each large frame,
// the animated thumbnail of a multi-frame source, and as asked its animated
// PNG, its sprite sheet with the atlas, and the palette files of the run.
#include <cstring>
#include <set>

#include "apng_encode.h"
#include "atlas_json.h"
#include "items.h"
#include "orva_version.h"
#include "palette_export.h"
#include "picture_files.h"
#include "sprite_sheet.h"
#include "text_util.h"
#include "thumbnail.h"

namespace plughost {

// True also when no thumbnail was needed or none could be made, since neither should end the
// source; false means that the write failed and the output has stopped. The thumbnail keeps the
// frame's stem and suffix and is told apart by its folder, thumbs.
bool Items::writeThumbnail(uint32_t slot, const Stem& stem, const std::string& suffix, const OutputRecord& frame,
                           const PixelView& view, const pictures::Transparency& transparency) {
  if (pictures::fitsThumbnail(view.width, view.height)) return true;
  std::vector<uint8_t> bytes;
  std::string reason;
  OutputRecord thumb = frame;
  thumb.role = OutputRole::Thumbnail;
  // A thumbnail's record names no palette; writePalettes reads the keys from frame records alone.
  thumb.palette.clear();
  const pictures::Size size = pictures::thumbnailSize(view.width, view.height);
  thumb.width = static_cast<int32_t>(size.width);
  thumb.height = static_cast<int32_t>(size.height);
  if (!pictures::makeThumbnailPng(view, {settings_.pngLevel, transparency}, bytes, reason)) {
    output_.fail(slot, {.memberIndex = frame.memberIndex,
                        .member = frame.member,
                        .frame = frame.frame,
                        .code = FailureCode::HostError,
                        .reason = "no thumbnail: " + reason});
    return true;
  }
  return output_.writeBytes(slot, stem, suffix, std::move(thumb), bytes, "thumbs") || !output_.stopped();
}

// Makes the files in turn: animated thumbnail, animation, sheet, atlas. A failure of one is
// recorded and the next is still tried, except that the atlas needs a placed sheet. The caller
// must pass at least one frame, and names in the same order as frames.
void Items::writeFrameFiles(uint32_t slot, const Stem& stem, const OutputRecord& base, const std::vector<Frame>& frames,
                            const std::vector<std::string>& names, const pictures::Transparency& transparency) {
  std::vector<PixelView> views;
  int32_t width = 0, height = 0;
  for (const Frame& f : frames) {
    views.push_back(f.view);
    // The canvas takes the greatest width and the greatest height separately: frames of 40 by 10
    // and 20 by 30 need one of 40 by 30.
    width = std::max(width, f.header.width);
    height = std::max(height, f.header.height);
  }
  const int level = settings_.pngLevel;
  auto failed = [&](const std::string& what, const std::string& reason) {
    output_.fail(slot, {.memberIndex = base.memberIndex,
                        .member = base.member,
                        .code = FailureCode::HostError,
                        .reason = what + ": " + reason});
  };
  auto record = [&](OutputRole role, uint32_t w, uint32_t h, int32_t colourType) {
    OutputRecord r = base;
    r.role = role;
    r.width = static_cast<int32_t>(w);
    r.height = static_cast<int32_t>(h);
    r.colourType = colourType;
    return r;
  };
  const int32_t firstType = frames.front().header.colourType;
  const auto canvasW = static_cast<uint32_t>(width), canvasH = static_cast<uint32_t>(height);
  // The gallery shows every multi-frame source as one animated thumbnail.
  for (const bool thumbnail : {true, false}) {
    // The thumbnail comes first, so leaving the loop here still yields it when no animation was
    // asked for.
    if (!thumbnail && !settings_.animate) break;
    std::vector<uint8_t> bytes;
    std::string reason;
    const uint32_t maxSide = thumbnail ? pictures::kThumbnailSide : 0;
    if (!pictures::encodeAnimation(views, {level, transparency, settings_.fps, maxSide}, bytes, reason)) {
      failed(thumbnail ? "no animated thumbnail" : "no animated PNG", reason);
      continue;
    }
    const pictures::Size size =
        thumbnail ? pictures::thumbnailSize(canvasW, canvasH, maxSide) : pictures::Size{canvasW, canvasH};
    const bool written = output_.writeBytes(
        slot, stem, ".apng.png",
        record(thumbnail ? OutputRole::AnimationThumbnail : OutputRole::Animation, size.width, size.height, firstType),
        bytes, thumbnail ? "thumbs" : "");
    // A write that failed without stopping the output does not keep the remaining files from being
    // made.
    if (!written && output_.stopped()) return;
  }
  if (!settings_.sheet) return;
  pictures::Sheet sheet;
  std::vector<uint8_t> png;
  std::string reason, placed, atlas;
  // encodePng runs only when the sheet was built, so reason comes from the step that failed.
  if (!pictures::buildSheet(views, transparency, sheet, reason) ||
      !pictures::encodePng(sheet.image.view(), {level, transparency}, png, reason)) {
    failed("no sprite sheet", reason);
    return;
  }
  if (!output_.writeBytes(
          slot, stem, ".sheet.png",
          record(OutputRole::Sheet, sheet.image.width, sheet.image.height, static_cast<int32_t>(sheet.image.type)), png,
          "", &placed))
    return;
  // The atlas names the sheet by the name it was given.
  if (!pictures::atlasJson(sheet, names, {"plughost", ORVA_VERSION_TEXT, lastPart(placed)}, atlas, reason)) {
    failed("no atlas", reason);
    return;
  }
  output_.writeBytes(slot, stem, ".sheet.json", record(OutputRole::Atlas, 0, 0, 0),
                     std::span(reinterpret_cast<const uint8_t*>(atlas.data()), atlas.size()));
}

std::string Items::usePalette(uint32_t slot, int64_t memberIndex, int32_t frame, const std::string& name,
                              const uint8_t* palette) {
  // The key is worked out before the lock is taken, so workers wait only for the map.
  std::string key = pictures::paletteKey(palette);
  const auto item = std::make_tuple(slot, memberIndex, frame);
  std::lock_guard<std::mutex> lock(paletteMutex_);
  auto [it, added] = palettes_.try_emplace(key);
  // The smallest slot, member and frame wins whatever order the workers come in: if slot 3 notes a
  // palette first and slot 1 later, slot 1's name replaces it, and slot 5 after that changes
  // nothing. The colours are copied because the frame they came from may be gone by the time
  // writePalettes runs.
  if (added || item < it->second.first) {
    it->second.first = item;
    it->second.name = name;
    std::memcpy(it->second.colours.data(), palette, it->second.colours.size());
  }
  return key;
}

// Must run once the workers are done, since palettes_ is read here without its lock. Gathering the
// keys in a set removes duplicates and makes the order of writing independent of the threads.
void Items::writePalettes() {
  // The palettes the kept sources use are on disk from before (or those sources were not kept).
  std::set<std::string> wanted;
  for (const auto& [key, use] : palettes_) wanted.insert(key);
  // Kept sources were not queued, so their palettes did not pass through usePalette; their keys
  // come from the records instead.
  for (uint32_t slot = 0; slot < sources_.size(); ++slot)
    if (output_.kept(slot))
      for (const OutputRecord& o : output_.record(slot).outputs)
        if (!o.palette.empty() && (o.role == OutputRole::Frame)) wanted.insert(o.palette);
  for (const std::string& key : wanted) {
    if (output_.keepRunFiles(key)) continue;
    const auto use = palettes_.find(key);
    // Known only from a kept source's record: there are no colours here to make files from.
    if (use == palettes_.end()) continue;
    pictures::PaletteFiles files;
    std::string error;
    if (!pictures::makePaletteFiles(use->second.colours.data(), use->second.name, settings_.pngLevel, files, error)) {
      output_.fail(std::get<0>(use->second.first), {.memberIndex = std::get<1>(use->second.first),
                                                    .code = FailureCode::HostError,
                                                    .reason = "no palette file: " + error});
      continue;
    }
    const Stem stem = output_.runStem("palettes", key);
    OutputRecord gpl;
    gpl.role = OutputRole::Palette;
    gpl.palette = key;
    OutputRecord swatch = gpl;
    swatch.role = OutputRole::Swatch;
    swatch.width = swatch.height = 16;
    swatch.colourType = static_cast<int32_t>(ColourType::Indexed);
    // The swatch is written only after the .gpl succeeded. A stop ends the method without a
    // failure record; another error is charged to the item that first uses the palette, and the
    // next key is tried.
    if (!output_.writeRunFile(stem, ".gpl", gpl,
                              std::span(reinterpret_cast<const uint8_t*>(files.gpl.data()), files.gpl.size()), error) ||
        !output_.writeRunFile(stem, ".png", swatch, files.png, error)) {
      if (output_.stopped()) return;
      output_.fail(std::get<0>(use->second.first), {.memberIndex = std::get<1>(use->second.first),
                                                    .code = FailureCode::WriteError,
                                                    .reason = "the palette file: " + error});
    }
  }
}

}  // namespace plughost
