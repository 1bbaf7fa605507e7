// Text helpers for what plughost prints and writes: untrusted names made safe
// for a terminal, for HTML and for URLs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plughost {

// Decodes UTF-8 into code points; every byte that is not part of a valid,
// shortest-form sequence becomes U+FFFD.
std::vector<char32_t> decodeUtf8(std::string_view text);
void appendUtf8(std::string& out, char32_t cp);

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

}  // namespace plughost
