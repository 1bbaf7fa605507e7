// Text helpers for what plughost prints and writes: untrusted names made safe
// for a terminal, for HTML and for URLs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utf8.h"

namespace plughost {

// The characters that make a name show or read other than it is written: the
// control characters (C0, DEL, C1) and the bidirectional marks, embeddings,
// overrides and isolates.
constexpr bool isControlCharacter(char32_t cp) { return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0); }
constexpr bool isBidiControl(char32_t cp) {
  return cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// A name as a terminal may show it: control characters (C0, DEL, C1), the
// bidirectional overrides and bytes that are not UTF-8 are written as \xNN or
// \u{NNNN}; a backslash stays as it is.
std::string printable(std::string_view text);

// Text for HTML element content and attribute values.
std::string htmlEscape(std::string_view text);

// A relative path (components joined by '/') as a URL path: every byte other
// than the unreserved characters and '/' is percent-encoded.
std::string urlPath(std::string_view path);

// A-Z to a-z; every other byte as it is.
constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string asciiLower(std::string_view text);

// What follows the last '/' of a '/'-joined path (all of it when there is none).
std::string lastPart(const std::string& path);

// The one letter-case rule for output names, on disk and handed out alike:
// Bytes as lower-case hex digits, two a byte, and back: false unless text is
// exactly 2 x out.size() hex digits (either case).
std::string hexBytes(std::span<const uint8_t> bytes);
bool parseHexBytes(std::string_view text, std::span<uint8_t> out);

// ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters to lower case
// (the letters whose case the file systems of our users fold).
std::string foldCase(std::string_view text);

}  // namespace plughost
