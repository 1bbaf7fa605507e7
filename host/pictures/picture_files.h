// Files the host writes from a source in one call: the bytes of a palette's
// .gpl and swatch, of a thumbnail. (Still frames: encodePng; animations:
// encodeAnimation; a sheet: buildSheet, then encodePng and atlasJson once the
// sheet's file has its name.)
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "png_encode.h"
#include "thumbnail.h"

namespace plughost::pictures {

struct PaletteFiles {
  std::string key;           // paletteKey: the same for the same colours
  std::string gpl;           // GIMP palette text
  std::vector<uint8_t> png;  // the 16 x 16 swatch, opaque
};

// name goes on the .gpl's Name: line.
bool makePaletteFiles(const uint8_t* palette, std::string_view name, int level, PaletteFiles& out, std::string& error);

// The thumbnail's PNG (see makeThumbnail): a picture that fits already is
// written as it is, with the options' transparency.
bool makeThumbnailPng(const PixelView& view, const PngOptions& options, std::vector<uint8_t>& out, std::string& error,
                      uint32_t maxSide = kThumbnailSide);

}  // namespace plughost::pictures
