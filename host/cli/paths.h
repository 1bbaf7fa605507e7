// Paths as plughost prints, parses and opens them, the same on every system.
// fs::path::string() and fs::path(std::string) go through the ANSI code page
// on Windows (and throw on names it cannot hold); these go through UTF-8.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace plughost {

// The path as UTF-8 (on POSIX: its bytes as they are).
std::string pathText(const std::filesystem::path& path);
// The same with '/' between the components on every system.
std::string genericPathText(const std::filesystem::path& path);
// A path from UTF-8 text (a command-line argument, a name from a file).
std::filesystem::path pathFromText(std::string_view text);

// The path under which plughost itself opens, creates or lists this file or
// folder. On Windows a path longer than the system's classic limit gets the
// "\\?\" prefix (made absolute and normalised first, as the prefix turns the
// system's own parsing off); elsewhere, and for short paths, it is unchanged.
// Never hand this form to a plugin: plugins take the plain path.
std::filesystem::path osPath(const std::filesystem::path& path);

// fopen for any path (wide and long paths on Windows); null on failure, with errno set.
std::FILE* openFile(const std::filesystem::path& path, const char* mode);

}  // namespace plughost
