// Reading a picture back is a chain: the file's head and size -> its header
// checked against the bound -> the decoding admitted by the budget -> the
// whole file read and decoded, its header the one that was judged.
#include "read_back.h"

#include <algorithm>

#include "file_bytes.h"
#include "paths.h"
#include "png_decode.h"

namespace plughost::roundtrip {

namespace fs = std::filesystem;

namespace {

// A PNG larger than this is no frame convert could have written.
constexpr uint64_t kMaxPngBytes = uint64_t{1} << 30;

std::string sizeText(uint32_t width, uint32_t height) { return std::to_string(width) + " x " + std::to_string(height); }

std::string mebibytes(uint64_t bytes) { return std::to_string((bytes + (uint64_t{1} << 20) - 1) >> 20) + " MiB"; }

std::string growthRefusal(const PictureBound& bound, uint32_t width, uint32_t height) {
  const uint64_t original = uint64_t{bound.width} * bound.height;
  const uint64_t most = largestPixels(original);
  if (uint64_t{width} * height <= most) return {};
  const std::string what = bound.frame < 0 ? "the sheet" : "frame " + std::to_string(bound.frame);
  const std::string from = bound.frame < 0 ? "the " + sizeText(bound.width, bound.height) + " convert wrote"
                                           : "its " + sizeText(bound.width, bound.height);
  const std::string rule = original >= kMostPixels ? "no more than " + from
                                                   : std::to_string(kGrowthFactor) + " times " + from +
                                                         ", at least 256 x 256, at most 4096 x 4096";
  return "the PNG is " + sizeText(width, height) + ", more pixels than " + what + " may grow to: at most " +
         std::to_string(most) + " pixels (" + rule + ")";
}

// The memory reading the file back takes at its peak: the file, what the
// decoder allocates, and the red, green, blue, alpha made of a paletted
// image (any other image's pixels are taken as they are).
uint64_t decodeCost(const pictures::PngHeader& header, uint64_t fileBytes) {
  // A paletted image's indices are kept beside its red, green, blue, alpha.
  const uint64_t rgba = header.colourType == 3 ? uint64_t{header.width} * header.height * 5 : 0;
  return fileBytes + pictures::decodedBytes(header) + rgba;
}

// The file read whole and decoded; the file may have changed since its head
// was read, so its header must still be the one that was judged.
bool decodeJudged(const ConfinedFiles& folder, const std::string& file, const pictures::PngHeader& judged,
                  uint64_t fileBytes, rebuild::RgbaImage& picture, std::string& error) {
  Bytes bytes;
  if (!folder.readWhole(file, fileBytes, bytes, error)) return false;
  pictures::PngHeader header;
  if (pictures::readPngHeader(bytes.data(), bytes.size(), header) != pictures::PngError::Ok || !(header == judged)) {
    error = "the file changed while it was read";
    return false;
  }
  pictures::PngImage png;
  const pictures::PngError e = pictures::decodePng(bytes.data(), bytes.size(), png);
  if (e != pictures::PngError::Ok) {
    error = pictures::pngErrorMessage(e);
    return false;
  }
  Bytes indices = png.paletted() ? png.pixels : Bytes();
  picture = {png.width, png.height, std::move(png).rgba(), std::move(indices)};
  return true;
}

}  // namespace

uint64_t largestPixels(uint64_t originalPixels) {
  if (originalPixels >= kMostPixels) return originalPixels;
  return std::min(std::max(originalPixels * kGrowthFactor, kAlwaysPixels), kMostPixels);
}

std::string boundRefusal(const PictureBound& bound, uint32_t width, uint32_t height) {
  if (bound.frame >= 0) {
    std::string refusal = rebuild::sizeRefusal(bound.rule, bound.frame, bound.width, bound.height, width, height);
    if (!refusal.empty()) return refusal;
  }
  return growthRefusal(bound, width, height);
}

bool readPicture(const ConfinedFiles& folder, const std::string& file, const PictureBound& bound, DecodeBudget& budget,
                 rebuild::RgbaImage& picture, bool& missing, std::string& error) {
  missing = !folder.exists(file);
  if (missing) return false;
  Bytes head;
  uint64_t fileBytes = 0;
  if (!folder.readHead(file, pictures::kPngHeadBytes, kMaxPngBytes, head, fileBytes, error)) return false;
  pictures::PngHeader header;
  if (const pictures::PngError e = pictures::readPngHeader(head.data(), head.size(), header);
      e != pictures::PngError::Ok) {
    error = pictures::pngErrorMessage(e);
    return false;
  }
  error = boundRefusal(bound, header.width, header.height);
  if (!error.empty()) return false;
  const uint64_t cost = decodeCost(header, fileBytes);
  // Held until the pixels are made; the picture handed back stays the caller's.
  const std::optional<DecodeBudget::Admission> admitted = budget.admit(cost);
  if (!admitted) {
    error = "decoding it takes " + mebibytes(cost) + ", more than the " + mebibytes(budget.total()) +
            " an import decodes at once";
    return false;
  }
  return decodeJudged(folder, file, header, fileBytes, picture, error);
}

}  // namespace plughost::roundtrip
