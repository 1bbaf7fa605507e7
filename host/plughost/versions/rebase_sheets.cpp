// rebase's plan, for an edited sheet of the old folder: cut into its frames
// by its atlas as import reads it (frame_edits.h), and each frame that
// differs from the frame as convert wrote it taken as an edit of that frame.
// What the frame was is its own PNG while that is still convert's file, or
// else the old version's frame; where neither is there, a piece is an edit
// unless the frame's own PNG is edited too (then that edit is carried, and
// the piece is not told apart from the frame as it was: a warning says so).
#include "rebase_plan.h"

#include "decode_budget.h"
#include "frame_edits.h"
#include "plain_path.h"
#include "png_decode.h"
#include "text_util.h"

namespace plughost::versions {

namespace {

bool sameImage(const OutputRecord& a, const OutputRecord& b) {
  return a.memberIndex == b.memberIndex && a.member == b.member;
}

// The frames a sheet was made of, as import names them, and their sizes.
struct SheetFrames {
  roundtrip::ImagePngs pngs;
  roundtrip::Originals sizes;
  std::map<int32_t, OutputRecord> records;
};

SheetFrames sheetFrames(const plughost::SourceRecord& recorded, const OutputRecord& sheet) {
  SheetFrames out;
  out.pngs.member = sheet.memberIndex;
  out.pngs.memberName = sheet.member;
  out.pngs.sheet = sheet.path;
  constexpr int32_t kMostFrames = 1 << 16;  // a manifest's frame numbers are no sizes to allocate by
  for (const OutputRecord& o : recorded.outputs) {
    if (!sameImage(o, sheet)) continue;
    if (o.role == OutputRole::Atlas && keep::isPlainPath(o.path)) out.pngs.atlas = o.path;
    if (o.role != OutputRole::Frame || o.frame < 0 || o.frame >= kMostFrames || o.width < 0 || o.height < 0 ||
        !keep::isPlainPath(o.path) || out.records.count(o.frame))
      continue;
    out.records[o.frame] = o;
    out.pngs.frames.push_back({o.frame, o.path, static_cast<uint32_t>(o.width), static_cast<uint32_t>(o.height)});
    if (out.sizes.frames.size() <= static_cast<size_t>(o.frame)) {
      out.sizes.frames.resize(static_cast<size_t>(o.frame) + 1);
      out.sizes.rules.resize(static_cast<size_t>(o.frame) + 1);
    }
    out.sizes.frames[static_cast<size_t>(o.frame)] = {
        static_cast<uint32_t>(o.width), static_cast<uint32_t>(o.height), {}, {}};
  }
  return out;
}

}  // namespace

void RebasePlan::addSheetPieces(const roundtrip::ConfinedFiles& folder, const plughost::SourceRecord& recorded,
                                const OutputRecord& sheet, std::vector<uint8_t> bytes) {
  plughost::SourceRecord source = recorded;
  source.outputs.clear();
  const SheetFrames frames = sheetFrames(recorded, sheet);
  roundtrip::DecodeBudget budget(roundtrip::kImportDecodeBudget);
  roundtrip::FrameEdits pieces;
  std::string refusal;
  if (frames.pngs.atlas.empty() || frames.pngs.frames.empty() ||
      !roundtrip::cutSheet(folder, frames.pngs, frames.sizes, budget, pieces, refusal, warnings_)) {
    // Not to be cut as import would: kept whole, a conflict unless its source is the same.
    warnings_.push_back(printable(sheet.path) + ": not cut into its frames" +
                        (refusal.empty() ? std::string(" (no atlas or frames recorded)") : ": " + refusal));
    addEdit({.source = std::move(source), .old = sheet, .bytes = std::move(bytes)});
    return;
  }
  for (auto& [index, piece] : pieces) {
    const OutputRecord& frame = frames.records.at(index);
    const std::optional<rebuild::RgbaImage> original = originalOf(folder, recorded, frame);
    if (original && roundtrip::samePicture(piece, *original)) continue;  // not edited on the sheet
    RebaseEdit edit{.source = source,
                    .old = frame,
                    .bytes = pngOf({piece.width, piece.height, ColourType::Rgba, piece.pixels.data(), nullptr}, {}),
                    .sheet = sheet.path};
    const auto own = byKey_.find({source.below, frame.memberIndex, frame.member, frame.frame, OutputRole::Frame});
    if (own == byKey_.end()) {
      addEdit(std::move(edit));
      continue;
    }
    pictures::PngImage png;
    const std::vector<uint8_t>& ownBytes = edits_[own->second].bytes;
    if (pictures::decodePng(ownBytes.data(), ownBytes.size(), png,
                            {.maxPixels = uint64_t{piece.width} * piece.height}) == pictures::PngError::Ok &&
        roundtrip::samePicture({png.width, png.height, png.rgba(), {}}, piece))
      continue;  // the same edit in both
    if (!original) {
      warnings_.push_back(printable(sheet.path) + ": frame " + std::to_string(index) +
                          " is edited in its own PNG, and what it was is not known to tell whether the sheet edits "
                          "it too; its own PNG is carried");
      continue;
    }
    // Edited twice, differently, as import refuses it: kept below gone/.
    edit.outcome = RebaseOutcome::Twice;
    edits_.push_back(std::move(edit));
  }
}

}  // namespace plughost::versions
