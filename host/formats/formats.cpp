/*
 * Sorts files by name and leading bytes, checks member sizes against limits, and maps plugins to
 * image formats and failures to words. The functions keep no state and need no order of calls,
 * except that a size check's fault is what sizeFaultCode turns into a failure code. Names are
 * compared in ASCII lower case, while plugin names must match exactly.
 */
#include "formats.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "family_calls.h"
#include "text_util.h"

namespace plughost::formats {

namespace {

std::string runsPast(const std::string& size, uint64_t bound) {
  return "runs past the end of its archive: " + size + ", more than the " + std::to_string(bound) + " it can come from";
}

}  // namespace

// The result is a view into name, so it lives no longer than that text; a name ending in a
// separator gives an empty view.
std::string_view baseName(std::string_view name) {
  const size_t cut = name.find_last_of("/\\");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

bool sharesSuffixOnly(std::string_view fileName, std::span<const uint8_t> head) {
  const std::string name = asciiLower(fileName);
  if (name.ends_with(".zip")) return !name.ends_with(".dtx.zip");
  if (name.ends_with(".dat")) return !isTexIndexName(name);
  // A head shorter than 4 bytes counts as lacking the magic, and the length test keeps memcmp
  // inside the span.
  if (name.ends_with(".bin")) return head.size() < 4 || std::memcmp(head.data(), "PACK", 4) != 0;
  return false;
}

bool isTexIndexName(std::string_view fileName) { return asciiLower(baseName(fileName)) == "tex.dat"; }

bool isTexDataName(std::string_view fileName) {
  const std::string lower = asciiLower(fileName);
  // At least 8 characters means something stands between "tex" and ".dat", which rules out the
  // index "tex.dat" itself. Folders are not stripped here, so a name with a path in front fails.
  if (!lower.starts_with("tex") || !lower.ends_with(".dat") || lower.size() < 8) return false;
  std::string_view n(lower);
  // "tex-12.dat" has 10 characters: 3 from position 3 give "-12", then "12" without the dash.
  // "tex-.dat" ends up empty and is refused.
  n = n.substr(3, n.size() - 7);
  if (!n.empty() && n[0] == '-') n.remove_prefix(1);
  return !n.empty() && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
}

SizeCheck checkListedSize(uint64_t listed, uint64_t bound) {
  // Tested first, so a size over both limits is reported as running past the end.
  if (listed > bound)
    return {SizeFault::RunsPastEnd, runsPast("listed with " + std::to_string(listed) + " bytes", bound)};
  if (listed > kMaxMemberBytes)
    return {SizeFault::TooLarge, "listed with " + std::to_string(listed) + " bytes, more than the " +
                                     std::to_string(kMaxMemberBytes) + " a member may have"};
  return {};
}

SizeCheck checkHandedSize(uint64_t handed, uint64_t bound) {
  if (handed > bound) return {SizeFault::RunsPastEnd, runsPast(std::to_string(handed) + " bytes handed out", bound)};
  if (handed > static_cast<uint64_t>(INT32_MAX))
    return {SizeFault::TooLarge, std::to_string(handed) + " bytes handed out, more than the " +
                                     std::to_string(INT32_MAX) + " a plugin can be given"};
  return {};
}

// Every value but RunsPastEnd becomes TooLarge, so call it only once a fault is known.
FailureCode sizeFaultCode(SizeFault fault) {
  return fault == SizeFault::RunsPastEnd ? FailureCode::RunsPastEnd : FailureCode::TooLarge;
}

bool indexZeroTransparent(std::string_view plugin) { return plugin == "palimage" || plugin == "tilesheet"; }

const char* const kIndexZeroTransparentWords =
    "palette entry 0 of palimage sprites and tilesheet kind-2 frames stays opaque (by default it is transparent; "
    "dibimage bitmaps are never made transparent unless --key-colour asks)";

std::optional<ImageFormat> imageFormatOf(std::string_view plugin, std::string_view fileName) {
  if (plugin == "palimage") return ImageFormat::Sprite;
  if (plugin == "dibimage") return ImageFormat::Bitmap;
  if (plugin != "tilesheet") return std::nullopt;
  return asciiLower(fileName).ends_with(".dmm") ? ImageFormat::Dmm : ImageFormat::PackedSheet;
}

FormatReader readerOf(ImageFormat format) {
  switch (format) {
    case ImageFormat::Sprite: return {"palimage", "check.spr", false};
    case ImageFormat::PackedSheet: return {"tilesheet", "check.dtx", false};
    case ImageFormat::Dmm: return {"tilesheet", "check.dmm", true};
    case ImageFormat::Bitmap: break;
  }
  // Bitmap leaves the switch to end here, as would a value outside the enum.
  return {"dibimage", "check.bmp", false};
}

std::string codeWords(std::string_view call, FailureCode code, std::string_view plugin) {
  // Must precede the general BadFormat line, which would otherwise answer for Open too.
  if (code == FailureCode::BadFormat && call == "Open")
    return "damaged, or not in a form " + std::string(plugin) + " reads";
  if (code == FailureCode::BadFormat) return "its data is damaged";
  if (code == FailureCode::NoHandle && call == "GetFile") return "the file that holds the member cannot be opened";
  if (code == FailureCode::Failed) return "the plugin could not read it";
  return {};
}

}  // namespace plughost::formats
