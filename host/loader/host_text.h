// Text and path conversions a host needs at the boundary.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "win32.h"

std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

// Paths from and to UTF-8 on every system (on POSIX: the bytes as they are).
// fs::path(std::string) and path::string() would take the ANSI code page on
// Windows, and throw on names it cannot hold.
std::filesystem::path pathFromUtf8(std::string_view text);
std::string pathToUtf8(const std::filesystem::path& path);

// The path as a plugin takes it: UTF-16 in Windows form. On POSIX every '/'
// becomes '\' (the Win32 layer maps them back).
std::u16string pluginPath(const std::filesystem::path& path);

inline const WCHAR* asWide(const std::u16string& text) { return reinterpret_cast<const WCHAR*>(text.c_str()); }
