// The contract's names and numbers in one place: result codes, content
// kinds, colour types and the depth and bytes per pixel of each.
#pragma once

#include <cstdint>

#include "orva_plugin.h"

const char* resultCodeName(ResultCode code);  // "Ok", "BadFormat", ..., or "Unknown"

namespace plughost {

const char* kindName(int32_t kind);        // "SingleImage", ..., or "UnknownKind"
const char* colourTypeName(int32_t type);  // "Rgb", ..., or "UnknownColourType"

constexpr bool isColourType(int32_t type) {
  return type == static_cast<int32_t>(ColourType::Rgb) || type == static_cast<int32_t>(ColourType::Indexed) ||
         type == static_cast<int32_t>(ColourType::Rgba);
}

// 3, 1 or 4; 0 for a type the contract does not know.
constexpr int bytesPerPixel(ColourType type) {
  switch (type) {
    case ColourType::Rgb: return 3;
    case ColourType::Indexed: return 1;
    case ColourType::Rgba: return 4;
  }
  return 0;
}

// The depth each colour type comes with: 24, 8 or 32; 0 for an unknown type.
constexpr int bitsPerPixel(ColourType type) { return 8 * bytesPerPixel(type); }

// Bytes per pixel of a colour type and depth as a plugin reports them: 0
// unless the pair is one of the contract's three.
constexpr int bytesPerPixel(int32_t colourType, int32_t bits) {
  if (!isColourType(colourType)) return 0;
  const auto type = static_cast<ColourType>(colourType);
  return bits == bitsPerPixel(type) ? bytesPerPixel(type) : 0;
}

}  // namespace plughost
