// The closed sets an output folder's records are made of: the role of a file
// written, the kind of a source, the command that wrote the folder. Each is
// turned into its name only where text is written (the manifest, the JSON
// lines, the report), and back from it only where the manifest is read.
#pragma once

#include <optional>
#include <string_view>

namespace plughost {

// Declared in the order of their names, so that records sorted by role come
// in the order they did when roles were compared as text (checked below).
enum class OutputRole {
  Animation,           // the animated PNG of a source's frames (--animate)
  AnimationThumbnail,  // its small copy for the gallery
  Atlas,               // the JSON atlas of a sprite sheet
  Frame,               // a picture: one frame of an image
  Gallery,             // a gallery page (of the run as a whole)
  Game,                // a file of the game folder that import wrote into MOD_DIR
  Member,              // a member written as it is (extract)
  Palette,             // a palette file (--palette, of the run as a whole)
  Sheet,               // a sprite sheet of a source's frames (--sheet)
  Swatch,              // a palette's swatch picture (of the run as a whole)
  Thumbnail,           // below thumbs/: a frame larger than a thumbnail, scaled down
  UserEdit,            // the user's edit of a frame, set aside as <frame>.mine.png when its source changed
};

enum class SourceKind {
  Pending,  // not yet looked at: the run stopped before it
  Image,
  Archive,
  NotImage,  // no plugin takes it
  DataFile,  // a data file of a TEX archive, read through its index
  Filtered,  // left out by --match
  Failed,
};

// The commands that write a folder (import: MOD_DIR).
enum class Command { Convert, Extract, Import };

constexpr std::string_view roleName(OutputRole role) {
  switch (role) {
    case OutputRole::Animation: return "animation";
    case OutputRole::AnimationThumbnail: return "animation-thumbnail";
    case OutputRole::Atlas: return "atlas";
    case OutputRole::Frame: return "frame";
    case OutputRole::Gallery: return "gallery";
    case OutputRole::Game: return "game";
    case OutputRole::Member: return "member";
    case OutputRole::Palette: return "palette";
    case OutputRole::Sheet: return "sheet";
    case OutputRole::Swatch: return "swatch";
    case OutputRole::Thumbnail: return "thumbnail";
    case OutputRole::UserEdit: return "user-edit";
  }
  return "";
}

constexpr bool rolesInNameOrder() {
  for (int r = 0; r < static_cast<int>(OutputRole::UserEdit); ++r)
    if (!(roleName(static_cast<OutputRole>(r)) < roleName(static_cast<OutputRole>(r + 1)))) return false;
  return true;
}
static_assert(rolesInNameOrder());

std::string_view sourceKindName(SourceKind kind);  // "" for Pending
std::string_view commandName(Command command);

// The value of a name the functions above give; none for any other text.
std::optional<OutputRole> roleNamed(std::string_view name);
std::optional<SourceKind> sourceKindNamed(std::string_view name);
std::optional<Command> commandNamed(std::string_view name);

}  // namespace plughost
