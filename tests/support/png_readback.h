// PNG files read back by independent readers, for the native tests: libpng
// (the stored pixels, palette and tRNS, and its own RGBA), ImageMagick's
// convert, pngcheck and apngdis, each run from its Debian path.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace readback {

using Bytes = std::vector<uint8_t>;

// Another program named convert may come first on PATH.
inline constexpr const char* kConvert = "/usr/bin/convert";
inline constexpr const char* kPngcheck = "/usr/bin/pngcheck";
inline constexpr const char* kApngdis = "/usr/bin/apngdis";

bool haveTool(const char* path);
std::string quoted(const std::filesystem::path& path);
// Runs a command line through the shell: its standard output, or nothing when it fails.
std::optional<Bytes> runCommand(const std::string& command);

// A PNG as libpng reads it without transformation, plus its RGBA.
struct Png {
  uint32_t width = 0, height = 0;
  int colourType = -1, bitDepth = 0;
  Bytes pixels;  // as stored, rows back to back: indices for a paletted file
  std::vector<std::array<uint8_t, 3>> palette;
  Bytes alphas;  // tRNS of a paletted file
  bool hasTrns = false;
  Bytes rgba;  // libpng's own expansion to RGBA
};
std::optional<Png> readPng(const std::filesystem::path& path);

// libpng's own decode of a file to 8-bit RGBA, without gamma: palettes,
// low depths and tRNS expanded, 16-bit samples scaled (png_set_scale_16),
// grey spread to RGB, interlacing undone.
std::optional<Bytes> libpngRgba8(const std::filesystem::path& path);

// A PNG that libpng writes from rows as stored (packed, big-endian), with
// every row filter allowed so that each one is met at every depth.
struct LibpngImage {
  uint32_t width = 0, height = 0;
  int colourType = 0, bitDepth = 8;
  bool interlaced = false;
  Bytes rows;  // height rows of the stored row size each
  std::vector<std::array<uint8_t, 3>> palette;
  Bytes alphas;                                // tRNS of a paletted image
  std::optional<uint16_t> grey;                // tRNS of a grey image
  std::optional<std::array<uint16_t, 3>> rgb;  // tRNS of a truecolour image
};
bool writeWithLibpng(const std::filesystem::path& path, const LibpngImage& image);

// ImageMagick's RGBA of a file (or of the part geometry "WxH+X+Y" crops).
std::optional<Bytes> magickRgba(const std::filesystem::path& path, const std::string& crop = "");

// True when pngcheck takes the file.
bool pngcheckPasses(const std::filesystem::path& path);

// Runs apngdis on file, then the frames it wrote beside it (apngframe1.png,
// ...), in order, each with the delay text apngdis wrote for it.
std::vector<std::pair<std::filesystem::path, std::string>> apngdisFrames(const std::filesystem::path& file);

}  // namespace readback
