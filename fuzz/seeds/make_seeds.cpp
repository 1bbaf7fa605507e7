// fuzz_make_seeds OUT: writes the seed corpus of every fuzz target whose
// plugin is built, as OUT/<target>/<name>.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "seeds.h"

namespace {
// Set by main before any seed function runs; write() joins each target folder to it, so an earlier
// call would write relative to the current directory.
std::filesystem::path outDir;
}

namespace seeds {

void write(const std::string& target, const std::string& name, const plughost::writers::Bytes& bytes) {
  const auto dir = outDir / target;
  std::filesystem::create_directories(dir);
  // Truncating lets a repeated run replace a seed of the same name.
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The stream does not throw by itself; a failed open also shows here, and since main catches
  // nothing, the exception ends the run.
  if (!out) throw std::runtime_error("cannot write " + (dir / name).string());
}

}  // namespace seeds

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT\n", argv[0]);
    return 2;
  }
  outDir = argv[1];
#ifdef ORVA_SEEDS_palimage
  seeds::palimage();
#endif
#ifdef ORVA_SEEDS_tilesheet
  seeds::tilesheet();
#endif
#ifdef ORVA_SEEDS_splitarchive
  seeds::splitarchive();
#endif
#ifdef ORVA_SEEDS_flatarchive
  seeds::flatarchive();
#endif
#ifdef ORVA_SEEDS_dibimage
  seeds::dibimage();
#endif
  return 0;
}
