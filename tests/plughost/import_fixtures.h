// What the import tests share: PNG pictures read and written as RGBA, a
// pixel painted as a modder would, MOD_DIR's game files, and the folders of
// one convert-edit-import sequence with the commands run on them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "file_output.h"
#include "plughost_run.h"
#include "png_decode.h"
#include "png_encode.h"
#include "samples.h"
#include "test_support.h"

namespace import_fixtures {

namespace fs = std::filesystem;
using namespace plughost_test;
using plughost::pictures::PngImage;

struct Rgba {
  uint32_t width = 0, height = 0;
  Bytes pixels;
};

inline void writeFile(const fs::path& file, const Bytes& bytes) {
  std::string error;
  ASSERT_TRUE(plughost::writers::writeFileMakingFolders(file, bytes, error)) << error;
}

inline Rgba readRgba(const fs::path& file) {
  const Bytes bytes = readFileBytes(file);
  PngImage png;
  EXPECT_EQ(plughost::pictures::decodePng(bytes.data(), bytes.size(), png), plughost::pictures::PngError::Ok) << file;
  return {png.width, png.height, png.rgba()};
}

inline void writeRgba(const fs::path& file, const Rgba& picture) {
  const plughost::PixelView view{picture.width, picture.height, ColourType::Rgba, picture.pixels.data(), nullptr};
  Bytes png;
  std::string error;
  ASSERT_TRUE(plughost::pictures::encodePng(view, {}, png, error)) << error;
  writeFile(file, png);
}

// Pixels equal, where two pixels of alpha 0 count as equal whatever their colour.
inline bool samePixels(const Rgba& a, const Rgba& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return false;
  for (size_t i = 0; i + 3 < a.pixels.size(); i += 4)
    if (!(a.pixels[i + 3] == 0 && b.pixels[i + 3] == 0) && !std::equal(&a.pixels[i], &a.pixels[i] + 4, &b.pixels[i]))
      return false;
  return true;
}

// One visible pixel painted with the colour of another visible pixel of the
// same picture, so that the edit is a colour every format of it can hold.
inline void paintOnePixel(Rgba& p, size_t skip = 0) {
  const auto opaque = [&](size_t i) { return p.pixels[4 * i + 3] != 0; };
  const size_t n = size_t{p.width} * p.height;
  for (size_t a = skip; a < n; ++a)
    for (size_t b = 0; b < n && opaque(a); ++b)
      if (opaque(b) && !std::equal(&p.pixels[4 * a], &p.pixels[4 * a] + 4, &p.pixels[4 * b])) {
        std::copy_n(&p.pixels[4 * b], 4, &p.pixels[4 * a]);
        return;
      }
  FAIL() << "no two visible pixels of different colours";
}

// MOD_DIR's files without those import keeps for itself (all in .plughost/).
inline std::map<std::string, std::string> gameTree(const fs::path& mod) {
  auto tree = treeOf(mod);
  std::erase_if(tree, [](const auto& file) { return file.first.starts_with(".plughost/"); });
  return tree;
}

// Two trees with the same names and bytes; a difference says where, not what.
inline void expectSameTree(const std::map<std::string, std::string>& got,
                           const std::map<std::string, std::string>& want) {
  ASSERT_EQ(namesOf(got), namesOf(want));
  for (const auto& [name, bytes] : want) EXPECT_TRUE(got.at(name) == bytes) << name << " differs";
}

// The pictures of two converts of the same options compared by pixels: the
// PNGs a modder left (edited or not) against what the rebuilt folder gives.
// Frames and sheets both; a source edited in its sheet is compared by the
// sheet only (its frame PNGs are the stale ones).
inline void expectPicturesAsEdited(const fs::path& edited, const fs::path& again,
                                   const std::set<std::string>& bySheet) {
  size_t pictures = 0;
  for (const auto& e : fs::recursive_directory_iterator(edited)) {
    const std::string rel = e.path().lexically_relative(edited).generic_string();
    if (!e.is_regular_file() || !rel.ends_with(".png") || rel.starts_with("thumbs/") || rel.starts_with("palettes/") ||
        rel.ends_with(".apng.png"))
      continue;
    const bool sheet = rel.ends_with(".sheet.png");
    if (!sheet &&
        std::any_of(bySheet.begin(), bySheet.end(), [&](const std::string& s) { return rel.starts_with(s + "."); }))
      continue;
    ASSERT_TRUE(fs::exists(again / rel)) << rel;
    EXPECT_TRUE(samePixels(readRgba(e.path()), readRgba(again / rel))) << rel;
    ++pictures;
  }
  EXPECT_GT(pictures, 40u);
}

struct Folders {
  TempDir dir;
  fs::path game = dir.path() / "game", png = dir.path() / "png", mod = dir.path() / "mod";
};

inline void convert(const Folders& f, const fs::path& from, const fs::path& to, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"convert", from.string(), "-o", to.string(), "-q"};
  args.insert(args.end(), extra.begin(), extra.end());
  const RunResult r = run(args);
  ASSERT_LE(r.code, 1) << r.err;
  (void)f;
}

inline RunResult import(const Folders& f, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"import", f.png.string(), "-o", f.mod.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  return run(args);
}

inline void writeSampleGame(const Folders& f) {
  std::string error;
  ASSERT_FALSE(samples::writeSamples(f.game, error).empty()) << error;
}

}  // namespace import_fixtures
