// Text helpers for what plughost prints and writes: untrusted names made safe
// for a terminal, for HTML and for URLs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utf8.h"

namespace plughost {

// A name as a terminal may show it: control characters (C0, DEL, C1), the
// bidirectional overrides and bytes that are not UTF-8 are written as \xNN or
// \u{NNNN}; a backslash stays as it is.
std::string printable(std::string_view text);

// Text for HTML element content and attribute values.
std::string htmlEscape(std::string_view text);

// A relative path (components joined by '/') as a URL path: every byte other
// than the unreserved characters and '/' is percent-encoded.
std::string urlPath(std::string_view path);

std::string asciiLower(std::string_view text);

// What follows the last '/' of a '/'-joined path (all of it when there is none).
std::string lastPart(const std::string& path);

// The one letter-case rule for output names, on disk and handed out alike:
// ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters to lower case
// (the letters whose case the file systems of our users fold).
std::string foldCase(std::string_view text);

}  // namespace plughost
