// Glob patterns over file and member names, the same on every system (no
// fnmatch on Windows): '*' any run of characters, '/' and '\' included; '?'
// one character; '[abc]', '[a-z]', '[!abc]' or '[^abc]' one character of a
// set. Letter case is ignored (ASCII). A backslash is a plain character, as in
// Windows paths and archive member names; there is no escape.
#pragma once

#include <string_view>

namespace plughost {

bool globMatch(std::string_view pattern, std::string_view name);

}  // namespace plughost
