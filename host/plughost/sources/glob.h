// --match patterns: *, ?, [abc], [a-z], [!x] over names, letter case ignored.
// Written here rather than taken from the C library so that it behaves the
// same on every system.
#pragma once

#include <string_view>

namespace plughost {

// Whether the whole text matches the pattern; '*' matches any run of
// characters, '/' included.
bool globMatches(std::string_view pattern, std::string_view text);

// A member or file path against a --match pattern: '\' in the path counts as
// '/'; a pattern without '/' is also tried on the last component alone.
bool pathMatches(std::string_view pattern, std::string_view path);

}  // namespace plughost
