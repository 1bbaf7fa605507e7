/*
 * Fills a folder with generated game files, level by level, and can also build a PACK archive
 * whose members share one name. writeGameFolder cuts the wanted total into levels, writeLevel
 * decides which files a level gets, Maker produces their bytes and Writer puts them on disk. One
 * Maker serves the whole run, so a random draw added or moved early changes what follows. Writer
 * keeps the first error, and from then on nothing more is written.
 */
#include "game_folder.h"

#include <cstdio>
#include <random>

#include "bitmap_writer.h"
#include "file_output.h"
#include "pack_writer.h"
#include "sheet_writer.h"
#include "sprite_writer.h"
#include "tex_writer.h"

namespace gamefolder {

namespace fs = std::filesystem;
using writers::Bytes;

namespace {

class Maker {
 public:
  explicit Maker(uint32_t seed) : random_(seed) {}
  // Both bounds are included, and low must not exceed high. The standard leaves the algorithm of
  // the distribution to the library, so one seed can give other files with another standard
  // library.
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  uint8_t byte() { return static_cast<uint8_t>(between(0, 255)); }

  Bytes indices(int width, int height) {
    // Stripes with noise, so that PNG compression has some work to do.
    Bytes out(static_cast<size_t>(width) * height);
    // With stripe 4, the pixel at x 5, y 6 gets 11 / 4 = 2, times 17 = 34. About one pixel in
    // eight has a random byte added, and the sum wraps at 256.
    const int stripe = between(2, 9);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        out[static_cast<size_t>(y) * width + x] =
            static_cast<uint8_t>(((x + y) / stripe) * 17 + (between(0, 7) == 0 ? byte() : 0));
    return out;
  }

  Bytes sprite() {
    writers::Sprite s;
    const int layout = between(0, 2);
    s.layout = layout == 0   ? writers::SpriteLayout::PlainShort
               : layout == 1 ? writers::SpriteLayout::PlainLong
                             : writers::SpriteLayout::Coded;
    s.palette = writers::testPalette();
    const int frames = between(1, 8), w = between(8, 64), h = between(8, 64);
    for (int f = 0; f < frames; ++f)
      s.frames.push_back({static_cast<int16_t>(w), static_cast<int16_t>(h), indices(w, h), {}, {}});
    return writers::writeSprite(s);
  }

  Bytes bitmap(bool large) {
    writers::Bitmap b;
    b.width = large ? between(400, 700) : between(16, 160);
    b.height = large ? between(400, 700) : between(16, 160);
    b.bitsPerPixel = between(0, 2) == 0 ? 8 : 24;
    if (b.bitsPerPixel == 8) {
      for (int i = 0; i < 256; ++i) b.colours.push_back({byte(), byte(), byte()});
      b.pixels = indices(b.width, b.height);
    } else {
      const Bytes base = indices(b.width * 3, b.height);
      b.pixels = base;
    }
    b.topDown = between(0, 3) == 0;
    return writers::writeBitmap(b);
  }

  Bytes spanSheet() {
    writers::SpanSheet sheet;
    sheet.kind = static_cast<uint8_t>(between(1, 2));
    for (int i = 0; i < 256; ++i) sheet.palette[i] = static_cast<uint16_t>(i * 257);
    const int frames = between(1, 6), w = between(8, 48), h = between(8, 48);
    for (int f = 0; f < frames; ++f) {
      // Kind 1 takes two bytes a pixel and kind 2 one palette index, so the byte rows are twice as
      // wide for kind 1.
      Bytes pixels = indices(w * (sheet.kind == 1 ? 2 : 1), h);
      sheet.frames.push_back(writers::rowSpanFrame(w, h, std::move(pixels)));
    }
    return writers::packSheet(writers::writeSpanSheet(sheet));
  }

  Bytes dmm() {
    const int w = between(16, 120), h = between(16, 80);
    std::vector<uint16_t> words(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(i * 37 + byte());
    return writers::writeDmm(writers::rowSpanDmm(w, h, words));
  }

  Bytes noise(size_t size) {
    Bytes out(size);
    for (auto& b : out) b = byte();
    return out;
  }

 private:
  std::mt19937 random_;
};

struct Writer {
  fs::path root;
  size_t written = 0;
  std::string error;
  void file(const std::string& name, const Bytes& bytes) {
    if (!error.empty() || !writers::writeFileMakingFolders(root / name, bytes, error)) return;
    ++written;
  }
};

std::string numbered(const char* stem, size_t n, const char* suffix) {
  char name[64];
  // At least three digits: 7 becomes 007 and 1234 stays whole. snprintf cuts a result longer than
  // 63 characters.
  std::snprintf(name, sizeof name, "%s%03zu%s", stem, n, suffix);
  return name;
}

// One level: mostly loose pictures, now and then an archive.
void writeLevel(Writer& w, Maker& make, const std::string& level, size_t files, size_t number) {
  size_t made = 0;
  // The archive takes an index and two data files, hence the minimum of three. What it makes
  // counts against the level's quota.
  if (number % 20 == 0 && files >= 3) {  // a TEX archive over two data files
    writers::TexIndex index;
    for (int m = 0; m < 120; ++m) {
      writers::TexMember member;
      const Bytes packed = make.spanSheet();
      member.name = writers::texName(numbered("tex\\sheet", static_cast<size_t>(m), ".dtx"));
      member.fileNumber = m % 2;
      // The first four bytes, lowest first, move into the entry and only the rest becomes member
      // data.
      member.leadWord = static_cast<int32_t>(packed[0] | (packed[1] << 8) | (packed[2] << 16) | (packed[3] << 24));
      member.data.assign(packed.begin() + 4, packed.end());
      index.members.push_back(std::move(member));
    }
    const writers::TexFiles tex = writers::writeTex(index);
    w.file(level + "/data/TEX.DAT", tex.index);
    for (const auto& [n, bytes] : tex.dataFiles) w.file(level + "/data/" + writers::texDataFileName(n), bytes);
    made += 1 + tex.dataFiles.size();
  }
  if (number % 5 == 0 && made < files) {  // a PACK archive of bitmaps and sprites
    writers::PackArchive pack;
    for (int m = 0; m < 24; ++m)
      pack.members.push_back({numbered(m % 2 ? "member" : "sprite", static_cast<size_t>(m), m % 2 ? ".bmp" : ".spr"),
                              m % 2 ? make.bitmap(false) : make.sprite(),
                              {},
                              {}});
    w.file(level + "/packs/things.bin", writers::writePack(pack));
    ++made;
  }
  // The kinds share i, so names do not collide but their numbers have gaps: a sprite, a bitmap and
  // a sprite become sprite000, bitmap001 and sprite002.
  for (size_t i = 0; made < files; ++i, ++made) {
    // Out of 100 draws about 32 are sprites, 30 bitmaps (one of them large), 14 sheets, 10 maps,
    // 11 sound or text files and 3 broken sprites.
    const int kind = make.between(0, 99);
    if (kind < 32)
      w.file(level + numbered("/sprites/sprite", i, ".spr"), make.sprite());
    else if (kind < 62)
      w.file(level + numbered("/bitmaps/bitmap", i, ".bmp"), make.bitmap(kind == 61));
    else if (kind < 76)
      w.file(level + numbered("/sheets/sheet", i, kind % 2 ? ".dtx" : ".dtx.zip"), make.spanSheet());
    else if (kind < 86)
      w.file(level + numbered("/maps/map", i, ".dmm"), make.dmm());
    else if (kind < 97)
      w.file(level + numbered("/sound/sound", i, kind % 2 ? ".wav" : ".txt"),
             make.noise(static_cast<size_t>(make.between(100, 4000))));
    else
      w.file(level + numbered("/sprites/broken", i, ".spr"), make.noise(static_cast<size_t>(make.between(8, 600))));
  }
}

}  // namespace

size_t writeGameFolder(const fs::path& folder, const Options& options, std::string& error) {
  Writer w{folder, 0, {}};
  Maker make(options.seed);
  // Zero would leave the remaining count unchanged below and the loop would not end, so it falls
  // back to 50.
  const size_t perLevel = options.filesPerLevel ? options.filesPerLevel : 50;
  for (size_t level = 1, left = options.files; left > 0 && w.error.empty(); ++level) {
    const size_t files = std::min(left, perLevel);
    writeLevel(w, make, numbered("level", level, ""), files, level);
    left -= files;
  }
  error = w.error;
  // After an error the count is 0, though files written before it stay on disk. Asking for zero
  // files also gives 0, with error empty.
  return error.empty() ? w.written : 0;
}

Bytes sameNamedPack(size_t count, const std::string& name) {
  writers::Bitmap tiny;
  tiny.width = 2;
  tiny.height = 2;
  tiny.pixels = Bytes(12, 0x80);
  const Bytes bytes = writers::writeBitmap(tiny);
  writers::PackArchive pack;
  pack.members.reserve(count);
  for (size_t i = 0; i < count; ++i) pack.members.push_back({name, bytes, {}, {}});
  return writers::writePack(pack);
}

}  // namespace gamefolder
