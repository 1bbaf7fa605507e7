// The atlas of a sprite sheet as "JSON hash" text, the form game engines and
// sprite editors read:
//
//   {"frames": {"<name>": {"frame": {"x","y","w","h"}, "rotated": false,
//                          "trimmed": false,
//                          "spriteSourceSize": {"x": 0, "y": 0, "w", "h"},
//                          "sourceSize": {"w", "h"}}, ...},
//    "meta": {"app", "version", "image", "format", "size": {"w","h"},
//             "scale": "1"}}
//
// Frames appear in sheet order; "format" names the sheet's pixels as those
// tools do: "RGBA8888", "RGB888", or "I8" for a paletted sheet.
#pragma once

#include <span>
#include <string>

#include "sprite_sheet.h"

namespace plughost::pictures {

struct AtlasMeta {
  std::string app;      // the program that wrote the sheet
  std::string version;  // its version
  std::string image;    // the sheet's file name, as the atlas refers to it
};

// names holds one name per frame of the sheet (frames not on the sheet are
// left out of the atlas). False with a reason when the counts differ or two
// frames on the sheet share a name (a JSON object keeps only one of them).
bool atlasJson(const Sheet& sheet, std::span<const std::string> names, const AtlasMeta& meta, std::string& out,
               std::string& error);

}  // namespace plughost::pictures
