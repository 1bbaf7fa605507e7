// orva-gamefolder: writes a generated game folder (or one PACK archive of
// same-named members) for the plughost benchmarks.
//   orva-gamefolder DIR [--files N] [--seed S]
//   orva-gamefolder --same-named-pack N FILE
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "game_folder.h"

// Exit codes are 0 for success, 1 for a failed write and 2 for wrong usage. Options are read left
// to right, and a later one replaces an earlier value.
int main(int argc, char** argv) {
  gamefolder::Options options;
  std::string folder, packFile;
  size_t packCount = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option without its value fails this test, falls through to the last branch and gets the
    // usage text, since a folder name may not start with a dash.
    const bool hasValue = i + 1 < argc;
    if (arg == "--files" && hasValue) {
      options.files = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--seed" && hasValue) {
      options.seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--same-named-pack" && i + 2 < argc) {
      packCount = std::strtoull(argv[++i], nullptr, 10);
      packFile = argv[++i];
    } else if (folder.empty() && !arg.starts_with("-")) {
      folder = arg;
    } else {
      std::fprintf(stderr, "usage: orva-gamefolder DIR [--files N] [--seed S] | --same-named-pack N FILE\n");
      return 2;
    }
  }
  // A pack request wins over a folder given on the same command line.
  if (!packFile.empty()) {
    const auto bytes = gamefolder::sameNamedPack(packCount, "same.bmp");
    std::ofstream out(packFile, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
  }
  if (folder.empty()) {
    std::fprintf(stderr, "usage: orva-gamefolder DIR [--files N] [--seed S] | --same-named-pack N FILE\n");
    return 2;
  }
  std::string error;
  const size_t written = gamefolder::writeGameFolder(folder, options, error);
  // The error text decides, not the count, because --files 0 writes nothing and is no failure.
  if (!error.empty()) {
    std::fprintf(stderr, "orva-gamefolder: %s\n", error.c_str());
    return 1;
  }
  std::printf("%zu files in %s\n", written, folder.c_str());
  return 0;
}
