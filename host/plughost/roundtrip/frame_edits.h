// Which frames a modder edited: a frame is edited when the pixels of its PNG
// differ from what the plugin decodes from the original, with the
// transparency the convert gave it (never by the PNG's bytes: editors save
// files they did not change). A frame whose PNG is missing keeps the
// original. With --sheet the sheet PNG counts too: the rectangles of its atlas
// are cut out of it and compared the same way; a frame edited in both, to
// different pixels, is refused.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "family_calls.h"
#include "import_plan.h"
#include "picture.h"
#include "rebuild.h"

namespace plughost::roundtrip {

using rebuild::FrameEdits;
using rebuild::RgbaImage;

// Every frame of an open image, as red, green, blue, alpha with the
// transparency applied; false with a reason.
bool originalFrames(const OpenHandle& image, const pictures::Transparency& transparency, std::vector<RgbaImage>& frames,
                    std::string& error);

// The edited frames of one image, by index; false with a refusal in words.
bool findEdits(const std::filesystem::path& pngDir, const ImagePngs& pngs, const std::vector<RgbaImage>& originals,
               FrameEdits& edits, std::string& refusal);

// "CALL CODE: detail", for a failed family call.
std::string callFailure(const char* call, const CallError& error);

// A PNG file's pixels as red, green, blue, alpha; false with a reason.
// Missing is set, and false returned, when there is no file at all.
bool readPicture(const std::filesystem::path& file, RgbaImage& picture, bool& missing, std::string& error);

}  // namespace plughost::roundtrip
