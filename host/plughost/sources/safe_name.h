// Output names from untrusted input names. A member name from an archive may
// hold "..", a leading slash or backslash, a drive letter, control characters
// or characters a file system refuses; none of it may place a file outside the
// output folder or give it a name that some file system cannot hold.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plughost {

// One path component made safe; empty when nothing is left of it ("", ".",
// "..", dots and spaces only). The result is valid UTF-8, holds no '/', '\',
// control character or one of <>:"|?*, does not end in a dot or a space, is
// not a reserved device name, and has at most kMaxComponentBytes bytes (a
// longer name loses bytes from its middle, not its end).
inline constexpr size_t kMaxComponentBytes = 200;
std::string safeComponent(std::string_view name);

// A whole name split at '\' and '/' into safe components: empty, "." and ".."
// components and a leading drive ("C:") are dropped. Never empty: a name with
// nothing left becomes "unnamed".
std::vector<std::string> safeRelativePath(std::string_view name);

// The components joined with '/'.
std::string joinPath(const std::vector<std::string>& components);

// "name.png" -> "name~2.png"; "TEX.DAT" -> "TEX~2.DAT"; "name" -> "name~2".
std::string withSuffix(const std::string& name, unsigned n);

}  // namespace plughost
