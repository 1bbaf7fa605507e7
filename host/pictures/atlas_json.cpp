/*
 * Builds the atlas text in one pass over the sheet's frames, pairing names[i] with
 * sheet.frames[i], and then wraps the entries with the meta block. Small helpers format the
 * numbers, sizes and rectangles, while names and meta strings go through jsonString for quoting.
 * The result reaches out only after every frame has passed, so a failure leaves out empty.
 */
#include "atlas_json.h"

#include <set>
#include <string_view>

#include "json_text.h"

namespace plughost::pictures {

using text::jsonString;

namespace {

std::string number(uint32_t value) { return std::to_string(value); }

std::string size(uint32_t width, uint32_t height) {
  return "{\"w\": " + number(width) + ", \"h\": " + number(height) + "}";
}

std::string rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  return "{\"x\": " + number(x) + ", \"y\": " + number(y) + ", \"w\": " + number(width) + ", \"h\": " + number(height) +
         "}";
}

std::string_view formatName(ColourType type) {
  switch (type) {
    case ColourType::Rgb: return "RGB888";
    case ColourType::Rgba: return "RGBA8888";
    case ColourType::Indexed: return "I8";
  }
  return "RGBA8888";
}

}  // namespace

bool atlasJson(const Sheet& sheet, std::span<const std::string> names, const AtlasMeta& meta, std::string& out,
               std::string& error) {
  out.clear();
  if (names.size() != sheet.frames.size()) {
    error = "one name per frame is needed";
    return false;
  }
  // Holds views into names, which outlive this call, so no name is copied.
  std::set<std::string_view> seen;
  std::string frames;
  for (size_t i = 0; i < names.size(); ++i) {
    const Rect& r = sheet.frames[i];
    // Skipped before the name check, so a frame without an area may repeat another's name.
    if (r.width == 0 || r.height == 0) continue;
    if (!seen.insert(names[i]).second) {
      error = "two frames are named " + names[i];
      return false;
    }
    // Tests the text rather than i, because frame 0 may have been skipped; i > 0 would then put a
    // comma before the first entry.
    if (!frames.empty()) frames += ",\n";
    frames += "    " + jsonString(names[i]) + ": {\n";
    frames += "      \"frame\": " + rect(r.x, r.y, r.width, r.height) + ",\n";
    frames += "      \"rotated\": false,\n";
    frames += "      \"trimmed\": false,\n";
    frames += "      \"spriteSourceSize\": " + rect(0, 0, r.width, r.height) + ",\n";
    frames += "      \"sourceSize\": " + size(r.width, r.height) + "\n";
    frames += "    }";
  }
  out = "{\n  \"frames\": {\n" + frames + "\n  },\n";
  out += "  \"meta\": {\n";
  out += "    \"app\": " + jsonString(meta.app) + ",\n";
  out += "    \"version\": " + jsonString(meta.version) + ",\n";
  out += "    \"image\": " + jsonString(meta.image) + ",\n";
  out += "    \"format\": " + jsonString(formatName(sheet.image.type)) + ",\n";
  out += "    \"size\": " + size(sheet.image.width, sheet.image.height) + ",\n";
  out += "    \"scale\": \"1\"\n";
  out += "  }\n}\n";
  return true;
}

}  // namespace plughost::pictures
