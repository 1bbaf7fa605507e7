// Text and path conversions a host needs at the boundary.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "win32.h"

std::u16string utf8ToUtf16(std::string_view text);
// A lone surrogate becomes U+FFFD, or with keepBytes, when it is the escape
// of a byte (U+DC80 to U+DCFF, utf8.h), that byte again.
std::string utf16ToUtf8(std::u16string_view text, bool keepBytes = false);

// Paths from and to UTF-8 on every system (on POSIX: the bytes as they are).
// fs::path(std::string) and path::string() would take the ANSI code page on
// Windows, and throw on names it cannot hold. On Windows the conversion is
// ours, as the library's throws on bytes that are not UTF-8 and on lone
// surrogates: a byte that is not UTF-8 (a name from a Linux folder, as a
// manifest holds it, or any text a file gives) becomes its escape, and the
// escape becomes the byte again, so that such a path names no file rather
// than ending the program.
std::filesystem::path pathFromUtf8(std::string_view text);
std::string pathToUtf8(const std::filesystem::path& path);

// The path as a plugin takes it: UTF-16 in Windows form. On POSIX every '/'
// becomes '\' (the Win32 layer maps them back).
std::u16string pluginPath(const std::filesystem::path& path);

inline const WCHAR* asWide(const std::u16string& text) { return reinterpret_cast<const WCHAR*>(text.c_str()); }
