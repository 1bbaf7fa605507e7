// The formats plughost treats specially, in one place: the only part of the
// host that names a plugin or a suffix. The rest of the host asks these rules
// and stays ignorant of which plugin serves what.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "failure_code.h"

namespace plughost::formats {

// What follows the last '/' or '\\' of a name that may be a path (an
// archive's member names go by either).
std::string_view baseName(std::string_view name);

// Files that a plugin claims only by their suffix: an ordinary .zip (the
// sheets are .dtx.zip), a .dat that is no TEX index, a .bin that does not
// begin with the PACK magic. A plugin refusing such a file says nothing is
// wrong with it: it is not one of the files we serve, so it is listed under
// "not images". A broken file of a served format stays a failure. The name
// may be a path ('/' or '\\' between its parts).
bool sharesSuffixOnly(std::string_view fileName, std::span<const uint8_t> head);

// A TEX archive is an index, TEX.DAT, beside numbered data files tex<n>.dat
// (n a signed decimal). Both are recognised in any ASCII letter case: one
// rule for every place that looks for them.
bool isTexIndexName(std::string_view fileName);
bool isTexDataName(std::string_view fileName);

// Whether a member's size can be true. An archive member comes from the
// archive's bytes or, for a TEX index, from one of its data files, so it is
// never larger than the largest of them (the bound); a member larger than
// kMaxMemberBytes is not fetched; a block handed to a plugin must fit its
// 32-bit size.
enum class SizeFault { None, TooLarge, RunsPastEnd };
struct SizeCheck {
  SizeFault fault = SizeFault::None;
  std::string detail;  // for people, empty when the size fits
};
SizeCheck checkListedSize(uint64_t listed, uint64_t bound);
SizeCheck checkHandedSize(uint64_t handed, uint64_t bound);
// The failure code of a size that does not fit (fault is not None).
FailureCode sizeFaultCode(SizeFault fault);

// Whether palette index 0 of this plugin's indexed images is the transparent
// one (unless the user asks for none).
bool indexZeroTransparent(std::string_view plugin);

// What --opaque leaves opaque, for its help: the plugins above by the images
// they serve.
extern const char* const kIndexZeroTransparentWords;

// The image formats whose files can be written back, told apart by the plugin
// that read the source and, for tilesheet (packed sheets and .dmm images), by
// the name's ending in any letter case; nothing for the others.
enum class ImageFormat { Sprite, PackedSheet, Dmm, Bitmap };
std::optional<ImageFormat> imageFormatOf(std::string_view plugin, std::string_view fileName);

// How a file of a format is offered to the plugin that reads it, to check a
// file written back.
struct FormatReader {
  const char* plugin;
  const char* fileName;  // a name it takes the file under: tilesheet goes by the ending
  bool fromFile;         // .dmm images are read from their path whatever the mode
};
FormatReader readerOf(ImageFormat format);

// The archive plugins, and a name each takes its files under: PACK archives
// (any name ending .bin) and TEX indexes beside their data files.
inline constexpr const char* kPackPlugin = "flatarchive";
inline constexpr const char* kPackFileName = "archive.bin";
inline constexpr const char* kTexPlugin = "splitarchive";
inline constexpr const char* kTexIndexFileName = "TEX.DAT";

// What a plugin's result code means when it fails this call, for people;
// empty when the code needs no words.
std::string codeWords(std::string_view call, FailureCode code, std::string_view plugin);

}  // namespace plughost::formats
