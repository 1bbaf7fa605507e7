// Writing edited frames back into the game's own files.
//
// Each rebuilder takes the original file's bytes and the frames that were
// edited, and gives the new file's bytes or a refusal in words. Every byte the
// readers do not interpret is kept, every frame that was not edited keeps its
// bytes, and with no edit at all the output is the input. Before a rebuilt
// file is handed back it is decoded by our own plugins and every frame is
// compared with what was meant (the edit, as the format holds it, or the
// original frame); a difference is a refusal that says where.
//
// Colours go into each format by its own rule:
//   - indexed frames (sprites, kind-2 sheets, 8-bit bitmaps) are mapped by
//     colour, never by index: an exact colour takes the first palette entry
//     of that colour; a pixel of alpha 0 is entry 0 where entry 0 was written
//     transparent (and then no opaque pixel takes entry 0); any other colour
//     is refused with its frame, x, y and value, or with `nearest` takes the
//     nearest entry. The palette itself never changes.
//   - 5-6-5 and 4-4-4-4 pixels take the nearest value the format holds; the
//     summary counts the pixels that were rounded. 24-bit bitmaps are exact.
//   - a format without partial transparency refuses alpha 1 to 254 unless
//     `nearest` (then below 128 counts as transparent).
//
// Span-coded frames (kinds 1 and 2, .dmm) change their covered area only
// where the picture changes:
//   - a pixel erased in the edit (alpha 0, or the key colour in RGB frames)
//     leaves the spans, unless the original pixel was covered and showed as
//     transparent already (its value was the key colour, or entry 0 written
//     transparent): then it stays as it was;
//   - a pixel that no span covered joins the spans when it is painted with
//     anything but what an uncovered pixel shows (black, entry 0);
//   - every other pixel keeps its coverage and takes its new value.
// A frame whose size and covered area stay the same keeps its span list as
// it was, with the pixels rewritten where they lie; otherwise its spans are
// made anew, one per run of covered pixels, rows top first. Pixel data shared
// with another frame is never rewritten in place: the edited frame's pixels
// then go to the end of the sheet. Frames not edited keep their records and
// their pixel bytes.
//
// Kind-0 sheets: an edited frame's rectangle is written into the shared sheet
// image. Two edited frames that overlap with different pixels, or an edit
// that would change a frame that was not edited, are refused, as is a change
// of size (the record's rectangle is fixed). The sheet is deflated again at
// the level its own stream's header names (1, 5, 6 or 9 for the four levels
// zlib records), so that the new stream is made as the game's packer made the
// old one; the declared length keeps whatever room the original declared
// beyond its sheet, and bytes after the original stream follow the new one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check_files.h"
#include "formats.h"
#include "plugin_handle.h"

namespace plughost::rebuild {

using Bytes = std::vector<uint8_t>;

// An edited frame: width x height pixels of red, green, blue, alpha, rows top first.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  Bytes pixels;
  // A paletted edit's own indices, one a pixel (empty for any other): an
  // indexed format takes a pixel's index as it is where the original's
  // palette has the pixel's colour at that index, so that of two entries of
  // one colour the one painted with stays (palette cycling, special entries).
  Bytes indices;
};
using FrameEdits = std::map<int32_t, RgbaImage>;  // by frame index

struct MapOptions {
  bool nearest = false;               // colours the format cannot hold exactly take the nearest it can
  bool indexZeroTransparent = true;   // indexed frames had entry 0 written transparent
  std::optional<uint32_t> keyColour;  // 0xRRGGBB written transparent in RGB frames
};

struct Summary {
  uint32_t framesEdited = 0;
  uint64_t roundedPixels = 0;  // colours moved to the nearest 5-6-5 or 4-4-4-4 value
  uint64_t nearestPixels = 0;  // colours or alphas the format does not hold, mapped under `nearest`
};

// Where the rebuilt files are decoded before they are handed back: the
// plugins (found by name) and where the files that a plugin reads from disk
// (.dmm images, archives) go, a folder of its own for each check.
struct Checker {
  std::span<const plughost::LoadedPlugin> plugins;
  CheckFiles& files;
};

struct Outcome {
  Bytes bytes;  // the new file
  Summary summary;
  std::string refusal;  // why nothing was rebuilt; empty on success
  explicit operator bool() const { return refusal.empty(); }
};

using plughost::formats::ImageFormat;

// The format of a source read by this plugin at this path (tilesheet serves
// packed sheets and .dmm images by the path's ending); nothing for archives
// and plugins without a rebuilder.
std::optional<ImageFormat> imageFormatOf(std::string_view pluginName, const std::filesystem::path& path);

Outcome rebuildImage(const Checker& checker, ImageFormat format, std::span<const uint8_t> original,
                     const FrameEdits& edits, const MapOptions& options);

// A new file that a writer made: our plugins decode it and every frame must
// be the one meant (its size, colour type and pixels, and for an indexed
// frame its palette as 256 entries of red, green, blue). Empty when it holds,
// else the refusal in the check's words.
struct WrittenFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  ColourType type = ColourType::Rgb;
  Bytes pixels;
  Bytes palette;  // 768 bytes for indexed frames
};
std::string checkWritten(const Checker& checker, ImageFormat format, std::span<const uint8_t> bytes,
                         std::span<const WrittenFrame> frames);

// Archives: replacement bytes for some members, by their index in the
// listing, in the form GetFile delivers them (a TEX member block is its lead
// word followed by the stored bytes). Members keep their order and names;
// only offsets and sizes that must change change. A member's new bytes take
// the place of its old ones and the bytes after them move (slack between
// members moves with them); when another entry shares the old bytes, the new
// ones go to the end of the file instead and the sharer keeps the old. A
// member that would need an offset or size beyond the format's 32-bit fields
// is refused, as is one whose entry places it inside the PACK directory.

// PACK: the whole archive in, the whole archive out.
Outcome rebuildPack(const Checker& checker, std::span<const uint8_t> original, const std::map<int32_t, Bytes>& members);

// TEX: the index and the data files it names, by file number. Only the data
// files that hold a replaced member are read and rewritten.
struct TexFiles {
  Bytes index;
  std::map<int32_t, Bytes> dataFiles;
};
// The file numbers of the data files that hold these members; empty with a
// refusal when the index cannot be read or names a member it does not have.
std::set<int32_t> texDataFilesFor(std::span<const uint8_t> index, const std::map<int32_t, Bytes>& members,
                                  std::string& refusal);
struct TexOutcome {
  TexFiles files;  // the new index and the data files that changed
  std::string refusal;
  explicit operator bool() const { return refusal.empty(); }
};
TexOutcome rebuildTex(const Checker& checker, const TexFiles& original, const std::map<int32_t, Bytes>& members);

}  // namespace plughost::rebuild
