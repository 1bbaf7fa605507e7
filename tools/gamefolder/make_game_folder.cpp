// orva-gamefolder: writes a generated game folder (or one PACK archive of
// same-named members) for the plughost benchmarks.
//   orva-gamefolder DIR [--files N] [--files-per-level N] [--seed S] [--version 2 [--change-every N] [--expect FILE]]
//   orva-gamefolder --same-named-pack N FILE
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "game_folder.h"

// Runs one of two modes: with --same-named-pack it writes that single file and ignores DIR,
// otherwise it generates the folder. Returns 0 on success, 1 when writing fails and 2 for wrong
// usage.
int main(int argc, char** argv) {
  gamefolder::Options options;
  std::string folder, packFile, expectFile;
  size_t packCount = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that lacks its value matches none of the branches below and, as it starts with a
    // dash, ends at the usage text.
    const bool hasValue = i + 1 < argc;
    if (arg == "--files" && hasValue) {
      options.files = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--seed" && hasValue) {
      options.seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--files-per-level" && hasValue) {
      // Text that is no number parses as 0, which writeGameFolder replaces by its default of 50;
      // --change-every likewise falls back to 100.
      options.filesPerLevel = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--version" && hasValue) {
      options.version = std::atoi(argv[++i]);
    } else if (arg == "--change-every" && hasValue) {
      options.changeEvery = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--expect" && hasValue) {
      expectFile = argv[++i];
    } else if (arg == "--same-named-pack" && i + 2 < argc) {
      packCount = std::strtoull(argv[++i], nullptr, 10);
      packFile = argv[++i];
    } else if (folder.empty() && !arg.starts_with("-")) {
      // Only the first plain argument is taken; a second one is a usage error.
      folder = arg;
    } else {
      std::fprintf(stderr,
                   "usage: orva-gamefolder DIR [--files N] [--files-per-level N] [--seed S] [--version 2 "
                   "[--change-every N] [--expect FILE]] | --same-named-pack N FILE\n");
      return 2;
    }
  }
  if (!packFile.empty()) {
    const auto bytes = gamefolder::sameNamedPack(packCount, "same.bmp");
    std::ofstream out(packFile, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
  }
  if (folder.empty()) {
    std::fprintf(stderr,
                 "usage: orva-gamefolder DIR [--files N] [--files-per-level N] [--seed S] [--version 2 [--change-every "
                 "N] [--expect FILE]] | --same-named-pack N FILE\n");
    return 2;
  }
  std::string error;
  std::vector<std::string> expected;
  const size_t written = gamefolder::writeGameFolder(folder, options, error, &expected);
  // The text decides, not the count, because --files 0 writes nothing and is still no error.
  if (!error.empty()) {
    std::fprintf(stderr, "orva-gamefolder: %s\n", error.c_str());
    return 1;
  }
  if (!expectFile.empty()) {
    // Only version 2 collects lines, so for version 1 this file comes out empty. Binary mode keeps
    // the line ends the same on Windows.
    std::ofstream out(expectFile, std::ios::binary);
    for (const std::string& line : expected) out << line << "\n";
    if (!out) {
      std::fprintf(stderr, "orva-gamefolder: cannot write %s\n", expectFile.c_str());
      return 1;
    }
  }
  std::printf("%zu files in %s\n", written, folder.c_str());
  return 0;
}
