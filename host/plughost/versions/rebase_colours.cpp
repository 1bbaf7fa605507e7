// rebase's plan, for a frame that changed upstream: the new frame and the
// old one decoded, to carry the edit by colour when only the palette changed
// (colour_carry.h), and the old frame for the conflicts page. The old frame
// is read from the old version where the old convert read it, and only when
// its bytes are still those recorded: another file there is not the frame
// the edit was made on.
#include "rebase_plan.h"

#include <algorithm>

#include "colour_carry.h"
#include "content_hash.h"
#include "formats.h"
#include "one_frame.h"
#include "paths.h"
#include "plain_path.h"
#include "png_decode.h"
#include "png_encode.h"
#include "text_util.h"

namespace plughost::versions {

namespace {

// The edit's pixels when it is a PNG of the frame's size.
std::optional<rebuild::RgbaImage> decodeEdit(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t height) {
  pictures::PngHeader header;
  if (pictures::readPngHeader(bytes.data(), bytes.size(), header) != pictures::PngError::Ok || header.width != width ||
      header.height != height)
    return std::nullopt;
  // Never more than a PNG of ours may hold, whatever size the records claim.
  const uint64_t pixels = std::min(uint64_t{width} * height, pictures::PngLimits{}.maxPixels);
  pictures::PngImage png;
  if (pictures::decodePng(bytes.data(), bytes.size(), png, {.maxPixels = pixels}) != pictures::PngError::Ok)
    return std::nullopt;
  return rebuild::RgbaImage{png.width, png.height, std::move(png).rgba(), {}};
}

// The frame's pixels as convert wrote them: with the transparency applied.
pictures::Picture writtenPicture(const FrameColours& f, const pictures::Transparency& transparency) {
  if (f.type == ColourType::Indexed && f.palette.size() == 1024 && f.indices.size() == size_t{f.width} * f.height)
    return pictures::toRgba({f.width, f.height, ColourType::Indexed, f.indices.data(), f.palette.data()}, transparency);
  pictures::Picture p{f.width, f.height, ColourType::Rgba, f.rgba, {}};
  if (f.type == ColourType::Rgb && transparency.keyColour)
    for (size_t i = 0; i + 3 < p.pixels.size(); i += 4) {
      const uint32_t colour = uint32_t{p.pixels[i]} << 16 | uint32_t{p.pixels[i + 1]} << 8 | p.pixels[i + 2];
      if (colour == *transparency.keyColour) p.pixels[i + 3] = 0;
    }
  return p;
}

}  // namespace

pictures::Transparency RebasePlan::transparencyOf(const plughost::SourceRecord& source,
                                                  const OutputRecord& frame) const {
  const std::string& plugin = frame.memberIndex >= 0 ? frame.plugin : source.plugin;
  return {.indexZero = !settings_.pictures.opaque && formats::indexZeroTransparent(plugin),
          .keyColour = settings_.pictures.keyColour};
}

std::vector<uint8_t> RebasePlan::pngOf(const PixelView& view, const pictures::Transparency& transparency) const {
  std::vector<uint8_t> png;
  std::string error;
  if (!pictures::encodePng(view, {.level = settings_.pictures.pngLevel, .transparency = transparency}, png, error))
    return {};
  return png;
}

bool RebasePlan::oldVersionThere(const plughost::SourceRecord& source) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto known = oldThere_.find(source.path); known != oldThere_.end()) return known->second;
  }
  const std::optional<std::string> hash = sourceHash(pathFromText(source.path));
  const bool there = hash && !source.hash.empty() && *hash == source.hash;
  std::lock_guard<std::mutex> lock(mutex_);
  oldThere_[source.path] = there;
  return there;
}

std::optional<FrameColours> RebasePlan::oldFrame(const plughost::SourceRecord& source, const OutputRecord& frame,
                                                 std::string& reason) {
  if (source.path.empty() || !oldVersionThere(source)) {
    reason = "the old version is not at " + printable(source.path) + " with the bytes it had";
    return std::nullopt;
  }
  return decodeOneFrame(
      plugins_, {pathFromText(source.path), source.below, frame.memberIndex, frame.member, frame.frame}, reason);
}

std::optional<std::vector<uint8_t>> RebasePlan::oldFramePng(const RebaseEdit& edit, std::string& reason) {
  const std::optional<FrameColours> old = oldFrame(edit.source, edit.old, reason);
  if (!old) return std::nullopt;
  const pictures::Picture picture = writtenPicture(*old, transparencyOf(edit.source, edit.old));
  std::vector<uint8_t> png = pngOf(picture.view(), {});
  if (png.empty()) {
    reason = "it cannot be written";
    return std::nullopt;
  }
  return png;
}

std::optional<rebuild::RgbaImage> RebasePlan::originalOf(const roundtrip::ConfinedFiles& folder,
                                                         const plughost::SourceRecord& source,
                                                         const OutputRecord& frame) {
  // The frame's own PNG, while it is the file convert wrote.
  roundtrip::Bytes bytes;
  std::string error;
  if (!frame.edited && !frame.hash.empty() && frame.width >= 0 && frame.height >= 0 && keep::isPlainPath(frame.path) &&
      folder.readWhole(frame.path, uint64_t{1} << 30, bytes, error) && keep::contentHash(bytes) == frame.hash)
    if (std::optional<rebuild::RgbaImage> own =
            decodeEdit(bytes, static_cast<uint32_t>(frame.width), static_cast<uint32_t>(frame.height)))
      return own;
  // Else the old version's frame.
  const std::optional<FrameColours> old = oldFrame(source, frame, error);
  if (!old) return std::nullopt;
  pictures::Picture picture = writtenPicture(*old, transparencyOf(source, frame));
  return rebuild::RgbaImage{picture.width, picture.height, std::move(picture.pixels), {}};
}

CarriedEdit RebasePlan::byColour(size_t index, const std::string& below, const OutputRecord& fresh) {
  const RebaseEdit& e = edits_[index];
  // The new frame first: one that is not indexed changed in more than a palette.
  std::string reason;
  const auto file = newFiles_.find(below);
  const std::optional<FrameColours> now =
      file == newFiles_.end()
          ? std::nullopt
          : decodeOneFrame(plugins_, {file->second, below, fresh.memberIndex, fresh.member, fresh.frame}, reason);
  if (!now || now->type != ColourType::Indexed) return take(index, RebaseOutcome::Changed, e.bytes);
  const std::optional<FrameColours> was = oldFrame(e.source, e.old, reason);
  if (!was) return take(index, RebaseOutcome::Changed, e.bytes, "a palette change cannot be told: " + reason);
  const std::optional<rebuild::RgbaImage> edit = decodeEdit(e.bytes, now->width, now->height);
  if (!edit) return take(index, RebaseOutcome::Changed, e.bytes);
  const pictures::Transparency transparency = transparencyOf(e.source, e.old);
  ColourCarry carry = carryByColour(*was, *now, *edit, transparency, fresh.frame);
  if (carry.frame) {
    std::vector<uint8_t> png = pngOf(carry.frame->view(), transparency);
    if (!png.empty()) return take(index, RebaseOutcome::Recoloured, std::move(png));
  }
  if (carry.sameDrawing) return take(index, RebaseOutcome::ColoursGone, e.bytes, carry.missing);
  return take(index, RebaseOutcome::Changed, e.bytes);
}

}  // namespace plughost::versions
