// The first stage of convert: the source files of a run, from the files and
// folders given, in a fixed order (inputs as given, each folder's files by
// path), with the names their output takes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace plughost {

struct Source {
  std::filesystem::path path;
  std::filesystem::path absolute;  // the path plugins are given
  std::string display;             // as the user gave it (made printable where it is printed)
  std::string key;                 // how the manifest knows it: the absolute path, '/'-separated
  std::string matchPath;           // the path --match is tried on, '/'-separated
  std::string relative;            // printable, below its input, with the input's name first when there are several
  std::vector<std::string> parts;  // the output path wanted (safe components)
  // The path below its input as it is on disk, '/'-separated, with the
  // input's name first when there are several, and the input folder it was
  // found below (absolute; a file given itself: the file). import lays a
  // game folder out again from these.
  std::string below;
  std::string inputRoot;
  uint64_t size = 0;
  int64_t modified = 0;  // nanoseconds since 1970
  bool texData = false;  // a numbered data file beside a TEX index: read through the index
  std::string problem;   // not a regular file: why it is skipped
};

struct SourceList {
  std::vector<Source> sources;
  std::vector<std::string> skipped;   // what a folder walk left out and why (for --verbose)
  std::vector<std::string> warnings;  // what it could not read (always said): a folder, a path too long
  uint64_t inputBytes = 0;            // the bytes of every source
};

// A file as a source: its paths (absolute below cwd), the key the manifest
// knows it by, how it is shown, and its size and time unless it has a problem
// (then none). The names below its input are the caller's to set.
Source sourceFile(const std::filesystem::path& path, const std::filesystem::path& cwd, std::string display,
                  std::string problem = {});

// Throws FatalError for an input that does not exist or an input folder that
// cannot be read; a folder below it that cannot be read is a warning. With
// several inputs each keeps its own name as the first output folder
// (level001/..., level002/...); one input keeps today's layout. Sizes and
// times are read on up to jobs threads. The folder outputRoot is never walked
// into, told by its identity (so it must exist by then).
SourceList collectSources(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& outputRoot,
                          unsigned jobs = 1);

// Whether a TEX index (in any letter case) lies in the file's folder.
bool hasTexIndexBeside(const std::filesystem::path& file);
// The largest size a member of this archive can have: the bytes of the archive
// and, for a TEX index, of its largest data file.
uint64_t archiveBound(const std::filesystem::path& archive);
// The bytes of the archive and, for a TEX index, of all its data files.
uint64_t archiveBytes(const std::filesystem::path& archive);

// The modification time as a number, for the manifest.
int64_t modifiedTime(const std::filesystem::file_time_type& time);

}  // namespace plughost
