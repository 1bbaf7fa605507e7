// Which frames a modder edited: a frame is edited when the pixels of its PNG
// differ from what the plugin decodes from the original, with the
// transparency the convert gave it (never by the PNG's bytes: editors save
// files they did not change). A frame whose PNG is missing keeps the
// original. With --sheet the sheet PNG counts too: the rectangles of its atlas
// are cut out of it and compared the same way; a frame edited in both, to
// different pixels, is refused. A PNG that could not be its frame or sheet
// is refused from its header, before it is decoded (read_back.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "decode_budget.h"
#include "family_calls.h"
#include "file_bytes.h"
#include "frame_size.h"
#include "import_plan.h"
#include "picture.h"
#include "rebuild.h"

namespace plughost::roundtrip {

using rebuild::FrameEdits;
using rebuild::RgbaImage;

// The frames of an open image as the edits are compared with them (red,
// green, blue, alpha with the transparency applied), and the format's rule
// for each frame's size.
struct Originals {
  std::vector<RgbaImage> frames;
  std::vector<rebuild::SizeRule> rules;  // one a frame
};

// Every frame of an open image of this format (nothing: one without a
// rebuilder); false with a reason.
bool originalFrames(const OpenHandle& image, std::optional<rebuild::ImageFormat> format,
                    const pictures::Transparency& transparency, Originals& originals, std::string& error);

// The edited frames of one image, by index, each PNG decoded only when its
// header fits the frame and once the budget admits it; false with a refusal
// in words. warnings gets what was edited where import does not read it.
bool findEdits(const ConfinedFiles& pngDir, const ImagePngs& pngs, const Originals& originals, DecodeBudget& budget,
               FrameEdits& edits, std::string& refusal, std::vector<std::string>& warnings);

// Equal pixels (red, green, blue, alpha); two of alpha 0 are equal whatever
// their colour.
bool samePixel(const uint8_t* a, const uint8_t* b);
bool samePicture(const RgbaImage& a, const RgbaImage& b);

// The frames' pictures cut out of the sheet PNG by its atlas, by frame
// (pngs.frames names the frames, and originals gives their sizes), each held
// to its frame's bound as its own PNG would be; none when the sheet is
// missing; false with a refusal. warnings gets the pixels painted outside
// every cell.
bool cutSheet(const ConfinedFiles& pngDir, const ImagePngs& pngs, const Originals& originals, DecodeBudget& budget,
              FrameEdits& pieces, std::string& refusal, std::vector<std::string>& warnings);

// "CALL CODE: detail", for a failed family call.
std::string callFailure(const char* call, const CallError& error);

}  // namespace plughost::roundtrip
