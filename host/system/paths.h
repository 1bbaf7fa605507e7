// Paths as plughost prints, parses and opens them, the same on every system.
// fs::path::string() and fs::path(std::string) go through the ANSI code page
// on Windows (and throw on names it cannot hold); these go through UTF-8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "os_path.h"  // osPath: the form plughost opens a path under

namespace plughost {

// The path as UTF-8 (on POSIX: its bytes as they are).
std::string pathText(const std::filesystem::path& path);
// The same with '/' between the components on every system.
std::string genericPathText(const std::filesystem::path& path);
// A path from UTF-8 text (a command-line argument, a name from a file).
std::filesystem::path pathFromText(std::string_view text);

// fopen for any path (wide and long paths on Windows); null on failure, with errno set.
std::FILE* openFile(const std::filesystem::path& path, const char* mode);
// A regular file opened for reading ("rb"); anything else (a FIFO, a
// device, a folder) is refused without waiting on it: null, errno set.
std::FILE* openRegularFile(const std::filesystem::path& path);

// The time a file was last written. On Windows to the 100 ns the file system
// keeps (the C runtime's stat, under std::filesystem, gives whole seconds).
std::filesystem::file_time_type lastWriteTime(const std::filesystem::path& path, std::error_code& ec);

// The position in an open file in 64 bits (ftell's long has 32 on Windows); -1 on failure.
int64_t filePosition(std::FILE* file);

}  // namespace plughost
