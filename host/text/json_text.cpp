/*
 * Builds a quoted JSON literal in one pass over the text: each step decodes one UTF-8 sequence and
 * either copies its bytes or writes an escape chosen by the form.
 */
#include "json_text.h"

#include <cstdio>

#include "utf8.h"

namespace plughost::text {

std::string jsonString(std::string_view text, const JsonStringForm& form) {
  std::string out = "\"";
  const auto escape = [&](char32_t cp) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, form.upperHex ? "\\u%04X" : "\\u%04x", static_cast<unsigned>(cp));
    out += escaped;
  };
  for (size_t at = 0; at < text.size();) {
    char32_t cp = 0;
    const size_t length = utf8::decodeAt(text, at, cp);
    if (length == 0) {
      escape(utf8::kEscapedByteBase + static_cast<unsigned char>(text[at]));
      // Only this one byte is skipped, so a well-formed sequence right after it is still decoded.
      ++at;
      continue;
    }
    const char c = text[at];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (cp < 0x20 || form.alsoEscaped.find(cp) != std::u32string_view::npos) {
      static constexpr std::string_view kControls = "\b\f\n\r\t", kLetters = "bfnrt";
      const size_t control = cp < 0x20 ? kControls.find(c) : std::string_view::npos;
      if (control != std::string_view::npos && form.shortEscapes.find(c) != std::string_view::npos) {
        out += '\\';
        out += kLetters[control];
      } else {
        escape(cp);
      }
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  out += '"';
  return out;
}

}  // namespace plughost::text
