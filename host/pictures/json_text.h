// JSON string literals from UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace plughost::pictures {

// text as a quoted JSON string: quote, backslash and control characters
// escaped, U+2028 and U+2029 too (so the text is also safe inside a script);
// every other character as its UTF-8. A byte that does not belong to a
// well-formed UTF-8 sequence becomes U+FFFD, so the result is always valid.
std::string jsonString(std::string_view text);

}  // namespace plughost::pictures
