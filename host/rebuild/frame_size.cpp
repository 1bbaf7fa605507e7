#include "frame_size.h"

#include "draft.h"

namespace plughost::rebuild {

namespace {

std::string sizeText(uint32_t width, uint32_t height) { return std::to_string(width) + " x " + std::to_string(height); }

}  // namespace

SizeRule sizeRuleOf(std::optional<ImageFormat> format, ColourType delivered) {
  if (!format) return {};
  switch (*format) {
    case ImageFormat::Sprite: return {kSpriteSide, false};
    case ImageFormat::Dmm: return {kDmmSide, false};
    case ImageFormat::Bitmap: return {kWideSide, false};
    case ImageFormat::PackedSheet:
      // Kind 0 is the one kind whose frames the reader delivers as red,
      // green, blue, alpha (from its 4-4-4-4 words); its frames are fixed
      // rectangles of the shared sheet. Kinds 1 and 2 give RGB and indices.
      if (delivered == ColourType::Rgba) return kAtlasRule;
      return {kWideSide, false};
  }
  return {};
}

std::string sideRefusal(uint32_t largestSide, int32_t frame, uint32_t editWidth, uint32_t editHeight) {
  if (editWidth <= largestSide && editHeight <= largestSide) return {};
  return frameText(frame) + ": the format holds frames of at most " + std::to_string(largestSide) +
         " pixels a side, not " + sizeText(editWidth, editHeight);
}

std::string sizeRefusal(const SizeRule& rule, int32_t frame, uint32_t width, uint32_t height, uint32_t editWidth,
                        uint32_t editHeight) {
  if (rule.fixed && (editWidth != width || editHeight != height))
    return frameText(frame) + " is a " + sizeText(width, height) +
           " rectangle of the sheet, which cannot change size; the edit is " + sizeText(editWidth, editHeight);
  return sideRefusal(rule.largestSide, frame, editWidth, editHeight);
}

}  // namespace plughost::rebuild
