// A PNG that import reads back, judged by its header before a pixel of it is
// decoded: a picture that could not be the frame (or the sheet) it stands
// for is refused from its IHDR alone, and the decoding of the rest waits for
// room in the import's decode budget.
//
// What a picture may measure: the format's own rule (the largest side its
// fields hold; a kind-0 rectangle keeps its size), and, where the size may
// change, a growth bounded by the original: up to 16 times its pixels (4
// times each side, an upscale), or to 256 x 256 for the smallest frames,
// and never past 4096 x 4096 pixels (64 MiB as RGBA) unless the original is
// larger already. A modder's redrawn frame fits easily; what does not is a
// file that would take the import's memory, as a PNG of a few hundred
// kilobytes can claim 2^28 pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "decode_budget.h"
#include "file_bytes.h"
#include "frame_size.h"
#include "rebuild.h"

namespace plughost::roundtrip {

inline constexpr uint64_t kGrowthFactor = 16;
inline constexpr uint64_t kAlwaysPixels = 256 * 256;
inline constexpr uint64_t kMostPixels = 4096 * 4096;

// The most pixels a picture may have in place of one of originalPixels.
uint64_t largestPixels(uint64_t originalPixels);

// What a picture read back must fit: the size of what it stands for, and
// the format's rule for it.
struct PictureBound {
  int32_t frame = -1;  // the frame it stands for; -1: a sheet of the frames
  uint32_t width = 0, height = 0;
  rebuild::SizeRule rule;
};

// Why a picture of width x height cannot stand where bound says; empty when
// it can.
std::string boundRefusal(const PictureBound& bound, uint32_t width, uint32_t height);

// The pixels of the PNG file at path in folder as red, green, blue, alpha,
// read when its header fits bound and once the budget admits its decoding;
// false with a reason. Missing is set, and false returned, when there is no
// file at all.
bool readPicture(const ConfinedFiles& folder, const std::string& path, const PictureBound& bound, DecodeBudget& budget,
                 rebuild::RgbaImage& picture, bool& missing, std::string& error);

}  // namespace plughost::roundtrip
