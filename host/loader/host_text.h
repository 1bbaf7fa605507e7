// Text and path conversions a host needs at the boundary.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "win32.h"

std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

// The path as a plugin takes it: UTF-16 in Windows form. On POSIX every '/'
// becomes '\' (the Win32 layer maps them back).
std::u16string pluginPath(const std::filesystem::path& path);

inline const WCHAR* asWide(const std::u16string& text) { return reinterpret_cast<const WCHAR*>(text.c_str()); }
