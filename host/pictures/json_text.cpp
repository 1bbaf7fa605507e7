/*
 * Walks the text one UTF-8 sequence at a time: sequenceLength validates, decodeSequence gives the
 * code point, and jsonString decides whether to escape it or copy its bytes. Decoding relies on
 * the validation, so the two must stay in that order.
 */
#include "json_text.h"

#include <cstdint>
#include <cstdio>

namespace plughost::pictures {

namespace {

// The length of the well-formed UTF-8 sequence at text[at], or 0.
size_t sequenceLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  size_t length = 0;
  uint8_t low = 0x80, high = 0xbf;  // the range of the second byte
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // no overlong forms
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;  // nothing above U+10FFFF
  } else {
    // Bytes 0x80 to 0xc1 and 0xf5 upwards cannot begin a sequence.
    return 0;
  }
  // Checked before the later bytes are read, so a sequence cut off at the end of the text is not
  // read past it.
  if (text.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xbf) return 0;
  return length;
}

// The code point of one well-formed sequence.
char32_t decodeSequence(std::string_view sequence) {
  static constexpr uint8_t kLeadMask[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
  // The sequence length picks the mask that strips the length bits from the lead byte. For c3 a9,
  // 0xc3 & 0x1f is 3, and 3 << 6 | 0x29 gives 0xe9.
  char32_t cp = static_cast<uint8_t>(sequence[0]) & kLeadMask[sequence.size()];
  for (size_t i = 1; i < sequence.size(); ++i) cp = cp << 6 | (static_cast<uint8_t>(sequence[i]) & 0x3f);
  return cp;
}

}  // namespace

std::string jsonString(std::string_view text, const JsonStringForm& form) {
  std::string out = "\"";
  const auto escape = [&](char32_t cp) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, form.upperHex ? "\\u%04X" : "\\u%04x", static_cast<unsigned>(cp));
    out += escaped;
  };
  for (size_t at = 0; at < text.size();) {
    const size_t length = sequenceLength(text, at);
    if (length == 0) {
      if (form.invalid == JsonStringForm::Invalid::Escape)
        escape(0xfffd);
      else if (form.invalid == JsonStringForm::Invalid::Replace)
        out += "\xef\xbf\xbd";
      else
        out += text[at];
      // Moves on by one byte only, so valid text after a broken sequence survives: e2 82 41 is
      // handled as two invalid bytes and then the letter A.
      ++at;
      continue;
    }
    const char c = text[at];
    const char32_t cp = decodeSequence(text.substr(at, length));
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (cp < 0x20 || form.alsoEscaped.find(cp) != std::u32string_view::npos) {
      // The two strings run in parallel: a line feed is at position 2 of the first, and its letter
      // n at position 2 of the second. A control character without an entry, or one that
      // form.shortEscapes leaves out, gets the numeric form.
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

}  // namespace plughost::pictures
