/*
 * Fills a folder with generated game files, level by level, and can write the same folder as a
 * patch would leave it, along with the lines a diff of the two should report. writeGameFolder
 * hands one Maker, one Patch and one Writer to each writeLevel call: Maker draws the bytes, Patch
 * picks the edits and collects the lines, Writer stores the files. Both versions have to draw from
 * the main Maker in the same sequence, as one draw more or less would change what is generated
 * after it. Additions therefore draw from a second Maker, and removed files are generated before
 * they are dropped.
 */
#include "game_folder.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>

#include "bitmap_writer.h"
#include "file_output.h"
#include "pack_writer.h"
#include "sheet_writer.h"
#include "sprite_writer.h"
#include "tex_writer.h"

namespace gamefolder {

namespace fs = std::filesystem;
using plughost::writers::Bytes;

namespace {

// The edit a file gets in version 2: none, or the first, second or third its kind has.
enum class Edit { None, First, Second, Third };

// The whole state is the generator in random_, so a copy of a Maker stands at the same place in
// the stream and makes the same next file. writeTex and writeLevel copy it to build the unedited
// twin of a file without moving the main stream.
class Maker {
 public:
  explicit Maker(uint32_t seed) : random_(seed) {}
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  uint8_t byte() { return static_cast<uint8_t>(between(0, 255)); }

  Bytes indices(int width, int height) {
    // Stripes with noise, so that PNG compression has some work to do.
    Bytes out(static_cast<size_t>(width) * height);
    const int stripe = between(2, 9);
    // Diagonal stripes, one byte a pixel: with stripe 4, x 7 and y 3 give 10 / 4 = 2, times 17 =
    // 34. About one pixel in eight has a random byte added, and the cast wraps the sum at 256.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        out[static_cast<size_t>(y) * width + x] =
            static_cast<uint8_t>(((x + y) / stripe) * 17 + (between(0, 7) == 0 ? byte() : 0));
    return out;
  }

  // The edits of version 2 draw no random numbers, so the files after an
  // edited one are those of version 1.
  Bytes sprite(Edit edit = Edit::None) {
    plughost::writers::Sprite s;
    const int layout = between(0, 2);
    s.layout = layout == 0   ? plughost::writers::SpriteLayout::PlainShort
               : layout == 1 ? plughost::writers::SpriteLayout::PlainLong
                             : plughost::writers::SpriteLayout::Coded;
    s.palette = plughost::writers::testPalette();
    // Declarators are initialised left to right, so the three draws keep their order. The minimum
    // of 8 keeps the box of the first edit inside frame 0.
    const int frames = between(1, 8), w = between(8, 64), h = between(8, 64);
    for (int f = 0; f < frames; ++f)
      s.frames.push_back({static_cast<int16_t>(w), static_cast<int16_t>(h), indices(w, h), {}, {}});
    if (edit == Edit::First)  // a 3 x 2 box of frame 0 recoloured (the test palette's entries all differ)
      for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 4; ++x) s.frames[0].indices[static_cast<size_t>(y) * w + x] ^= 0x55;
    if (edit == Edit::Second) s.frames.push_back(s.frames[0]);
    // A sprite of one frame is left alone rather than emptied; writeLevel then sees equal bytes
    // and expects no change.
    if (edit == Edit::Third && s.frames.size() > 1) s.frames.pop_back();
    return plughost::writers::writeSprite(s);
  }

  // The first edit: 8-bit bitmaps get palette entries 1 to 3 changed, 24-bit
  // ones the first two pixels (which one this is, is told by eightBits); the
  // second loses the last row.
  Bytes bitmap(bool large, Edit edit = Edit::None, bool* eightBits = nullptr) {
    plughost::writers::Bitmap b;
    b.width = large ? between(400, 700) : between(16, 160);
    b.height = large ? between(400, 700) : between(16, 160);
    b.bitsPerPixel = between(0, 2) == 0 ? 8 : 24;
    if (b.bitsPerPixel == 8) {
      // Braces evaluate left to right, which fixes the order of the three draws; the arguments of
      // a function call would not.
      for (int i = 0; i < 256; ++i) b.colours.push_back({byte(), byte(), byte()});
      b.pixels = indices(b.width, b.height);
    } else {
      const Bytes base = indices(b.width * 3, b.height);
      b.pixels = base;
    }
    b.topDown = between(0, 3) == 0;
    if (eightBits) *eightBits = b.bitsPerPixel == 8;
    if (edit == Edit::First && b.bitsPerPixel == 8)
      for (int i = 1; i <= 3; ++i) b.colours[static_cast<size_t>(i)][0] ^= 0x80;
    // At three bytes a pixel, offsets 0 and 3 are the first bytes of the first two pixels.
    if (edit == Edit::First && b.bitsPerPixel == 24) b.pixels[0] ^= 0xFF, b.pixels[3] ^= 0xFF;
    if (edit == Edit::Second) {
      // The size of a row comes from the old height, so the height may only drop afterwards: 100 x
      // 50 at 24 bits is 15000 / 50 * 49 = 14700 bytes.
      b.pixels.resize(b.pixels.size() / static_cast<size_t>(b.height) * static_cast<size_t>(b.height - 1));
      --b.height;
    }
    return plughost::writers::writeBitmap(b);
  }

  // Packed at zlib level 6, or at level 1 as a recompressed sheet.
  Bytes spanSheet(bool recompressed = false) {
    plughost::writers::SpanSheet sheet;
    sheet.kind = static_cast<uint8_t>(between(1, 2));
    // An even ramp over the full 16-bit range: 255 * 257 = 65535.
    for (int i = 0; i < 256; ++i) sheet.palette[i] = static_cast<uint16_t>(i * 257);
    const int frames = between(1, 6), w = between(8, 48), h = between(8, 48);
    for (int f = 0; f < frames; ++f) {
      // Kind 1 takes two bytes a pixel, so its rows are made twice as wide; kind 2 takes one.
      Bytes pixels = indices(w * (sheet.kind == 1 ? 2 : 1), h);
      sheet.frames.push_back(plughost::writers::rowSpanFrame(w, h, std::move(pixels)));
    }
    return plughost::writers::packSheet(plughost::writers::writeSpanSheet(sheet), {}, recompressed ? 1 : 6);
  }

  Bytes dmm(Edit edit = Edit::None) {
    const int w = between(16, 120), h = between(16, 80);
    std::vector<uint16_t> words(static_cast<size_t>(w) * h);
    // The cast keeps the low 16 bits: i = 1772 gives 65564, which becomes 28 before the random
    // byte is added.
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(i * 37 + byte());
    if (edit != Edit::None) words[0] ^= 0xFFFF;
    return plughost::writers::writeDmm(plughost::writers::rowSpanDmm(w, h, words));
  }

  // An edit flips out[0], so size must be at least 1 then; writeLevel asks for 8 bytes or more.
  Bytes noise(size_t size, Edit edit = Edit::None) {
    Bytes out(size);
    for (auto& b : out) b = byte();
    if (edit != Edit::None) out[0] ^= 0xFF;
    return out;
  }

 private:
  std::mt19937 random_;
};

// The first failure sticks: once error has text, file() does nothing, so callers need not check
// each call and written counts only the files stored before it.
struct Writer {
  fs::path root;
  size_t written = 0;
  std::string error;
  void file(const std::string& name, const Bytes& bytes) {
    if (!error.empty() || !plughost::writers::writeFileMakingFolders(root / name, bytes, error)) return;
    ++written;
  }
};

// Pads to at least three digits, so 7 gives level007, while 1000 gives level1000. The result is
// cut at 63 characters.
std::string numbered(const char* stem, size_t n, const char* suffix) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%03zu%s", stem, n, suffix);
  return name;
}

// What makes version 2: which files of each kind are edited, and the list
// of what a diff finds.
enum class Kind { Sprite, Bitmap, Sheet, Dmm, Noise, Broken, Count };

// One Patch serves the whole folder, so seen counts the loose files of each kind across levels.
// every is a divisor in next() and must not be 0; writeGameFolder sees to that.
struct Patch {
  bool on = false;
  size_t every = 100;
  size_t seen[static_cast<size_t>(Kind::Count)] = {};
  Maker extra{0xC0FFEEu};  // the new files and members, from their own numbers
  std::vector<std::string>* expected = nullptr;

  // The second file of a kind and every every-th after it get the first
  // edit; sprites and bitmaps the second edit the file after, sprites the
  // third the file after that.
  Edit next(Kind kind) {
    // n counts from 0. With every at 100, sprites 1, 101 and 201 get the first edit, 2 and 102 the
    // second, 3 and 103 the third. Call this once for each loose file, or the later edits shift.
    const size_t n = seen[static_cast<size_t>(kind)]++;
    if (!on) return Edit::None;
    if (n % every == 1) return Edit::First;
    if ((kind == Kind::Sprite || kind == Kind::Bitmap) && n % every == 2) return Edit::Second;
    if (kind == Kind::Sprite && n % every == 3) return Edit::Third;
    return Edit::None;
  }
  void expect(const std::string& line) {
    if (on && expected) expected->push_back(line);
  }
};

// The change a diff finds for an edit of a file of this kind.
// (whether it changed anything: a sprite of one frame keeps it).
void expectEdit(Patch& patch, Kind kind, Edit edit, const std::string& path, bool eightBits, bool differs) {
  if (edit == Edit::None) return;
  switch (kind) {
    case Kind::Sprite:
      if (edit == Edit::First) patch.expect("pixels-changed " + path + " frame 0");
      if (edit == Edit::Second) patch.expect("frames-added " + path);
      if (edit == Edit::Third && differs) patch.expect("frames-removed " + path);
      break;
    case Kind::Bitmap:
      if (edit == Edit::Second)
        patch.expect("size-changed " + path + " frame 0");
      else
        patch.expect((eightBits ? "palette-only " : "pixels-changed ") + path + " frame 0");
      break;
    case Kind::Sheet:
      // The edit only packs the same content at another level, so equal bytes leave nothing for a
      // diff to find.
      if (differs) patch.expect("bytes-only " + path);
      break;
    case Kind::Dmm: patch.expect("pixels-changed " + path + " frame 0"); break;
    case Kind::Noise: patch.expect("bytes-changed " + path); break;
    case Kind::Broken: patch.expect("unreadable " + path); break;
    case Kind::Count: break;
  }
}

// Broken files also end in .spr, so they are told apart by their name and never chosen for the
// move into the PACK.
bool isPictureName(const std::string& name) {
  return name.find("/broken") == std::string::npos &&
         (name.ends_with(".spr") || name.ends_with(".bmp") || name.ends_with(".dtx") || name.ends_with(".dtx.zip") ||
          name.ends_with(".dmm"));
}

void writeTex(Writer& w, Maker& make, Patch& patch, const std::string& level, bool first) {
  plughost::writers::TexIndex index;
  const auto member = [](const Bytes& packed, const std::string& name, int file) {
    plughost::writers::TexMember m;
    m.name = plughost::writers::texName(name);
    m.fileNumber = file;
    // The first four packed bytes become the lead word, lowest byte first, and data holds the
    // rest, so packed needs at least four bytes.
    m.leadWord = static_cast<int32_t>(packed[0] | (packed[1] << 8) | (packed[2] << 16) | (packed[3] << 24));
    m.data.assign(packed.begin() + 4, packed.end());
    return m;
  };
  const std::string archive = level + "/data/TEX.DAT/";
  for (int m = 0; m < 120; ++m) {
    const std::string name = numbered("tex\\sheet", static_cast<size_t>(m), ".dtx");
    const bool recompress = patch.on && first && m == 7;
    // Copied before the draw, so that the level 6 twin below starts from the same numbers.
    Maker before = make;
    const Bytes packed = make.spanSheet(recompress);
    const bool differs = recompress && before.spanSheet(false) != packed;
    // Member 5 is dropped only after spanSheet has drawn its numbers; skipping it earlier would
    // change the sheets that follow.
    if (patch.on && first && m == 5) {
      patch.expect("removed " + archive + name);
      continue;
    }
    if (differs) patch.expect("bytes-only " + archive + name);
    index.members.push_back(member(packed, name, m % 2));
  }
  if (patch.on && first) {
    index.members.push_back(member(patch.extra.spanSheet(), "tex\\added.dtx", 1));
    patch.expect("added " + archive + "tex\\added.dtx");
  }
  const plughost::writers::TexFiles tex = plughost::writers::writeTex(index);
  w.file(level + "/data/TEX.DAT", tex.index);
  for (const auto& [n, bytes] : tex.dataFiles) w.file(level + "/data/" + plughost::writers::texDataFileName(n), bytes);
}

// One level: mostly loose pictures, now and then an archive.
void writeLevel(Writer& w, Maker& make, Patch& patch, const std::string& level, size_t files, size_t number) {
  size_t made = 0;
  if (number % 20 == 0 && files >= 3) {  // a TEX archive over two data files
    writeTex(w, make, patch, level, number == 20);
    // The index and its two data files count as three of the level's files.
    made += 3;
  }
  // The archive stays open until the loose files are done, because in level 5 one of them may
  // still move into it.
  std::optional<plughost::writers::PackArchive> pack;
  const std::string packPath = level + "/packs/things.bin";
  if (number % 5 == 0 && made < files) {  // a PACK archive of bitmaps and sprites
    pack.emplace();
    for (int m = 0; m < 24; ++m) {
      const std::string name = numbered(m % 2 ? "member" : "sprite", static_cast<size_t>(m), m % 2 ? ".bmp" : ".spr");
      const bool edited = patch.on && number == 10 && m == 1;
      bool eightBits = false;
      Bytes bytes = m % 2 ? make.bitmap(false, edited ? Edit::First : Edit::None, &eightBits) : make.sprite();
      if (edited) expectEdit(patch, Kind::Bitmap, Edit::First, packPath + "/" + name, eightBits, false);
      // The bytes are already drawn here, so the other members stay those of version 1.
      if (patch.on && number == 5 && m == 0) {
        patch.expect("removed " + packPath + "/" + name);
        continue;
      }
      pack->members.push_back({name, std::move(bytes), {}, {}});
    }
    if (patch.on && number == 5) {
      pack->members.push_back({"extra.bmp", patch.extra.bitmap(false), {}, {}});
      patch.expect("added " + packPath + "/extra.bmp");
    }
    ++made;
  }
  bool movedOne = false;
  // A removed or moved file also advances i and made through continue, so the files after it keep
  // their version 1 names and the level ends at the same place.
  for (size_t i = 0; made < files; ++i, ++made) {
    // Out of 100: 32 sprites, 30 bitmaps (61 alone gives a large one), 14 sheets, 10 maps, 11
    // files that are no pictures and 3 broken ones.
    const int kind = make.between(0, 99);
    std::string name;
    Bytes bytes;
    Kind k = Kind::Count;
    Edit edit = Edit::None;
    bool eightBits = false, differs = false;
    if (kind < 32) {
      name = level + numbered("/sprites/sprite", i, ".spr");
      edit = patch.next(k = Kind::Sprite);
      Maker before = make;
      bytes = make.sprite(edit);
      // Replays the same draws without the edit; the bytes are equal if the sprite had a single
      // frame to begin with.
      differs = edit == Edit::Third && before.sprite() != bytes;
    } else if (kind < 62) {
      name = level + numbered("/bitmaps/bitmap", i, ".bmp");
      bytes = make.bitmap(kind == 61, edit = patch.next(k = Kind::Bitmap), &eightBits);
    } else if (kind < 76) {
      name = level + numbered("/sheets/sheet", i, kind % 2 ? ".dtx" : ".dtx.zip");
      edit = patch.next(k = Kind::Sheet);
      // A copy of the random numbers tells whether level 1 packs other bytes than 6.
      Maker before = make;
      bytes = make.spanSheet(edit != Edit::None);
      differs = edit != Edit::None && before.spanSheet(false) != bytes;
    } else if (kind < 86) {
      name = level + numbered("/maps/map", i, ".dmm");
      bytes = make.dmm(edit = patch.next(k = Kind::Dmm));
    } else if (kind < 97) {
      name = level + numbered("/sound/sound", i, kind % 2 ? ".wav" : ".txt");
      edit = patch.next(k = Kind::Noise);
      bytes = make.noise(static_cast<size_t>(make.between(100, 4000)), edit);
    } else {
      name = level + numbered("/sprites/broken", i, ".spr");
      edit = patch.next(k = Kind::Broken);
      bytes = make.noise(static_cast<size_t>(make.between(8, 600)), edit);
    }
    // Tested after the file is made and counted, which keeps the random numbers and the edit
    // counters in step with version 1.
    if (patch.on && number == 2 && i == 0) {  // gone in version 2
      patch.expect("removed " + name);
      continue;
    }
    // Only an unedited picture qualifies, so the member has exactly the bytes of the old file.
    // level005/sprites/sprite003.spr would become moved-sprite003.spr.
    if (patch.on && pack && number == 5 && !movedOne && edit == Edit::None && isPictureName(name)) {
      const std::string member = "moved-" + name.substr(name.rfind('/') + 1);
      pack->members.push_back({member, std::move(bytes), {}, {}});
      patch.expect("moved " + name + " -> " + packPath + "/" + member);
      movedOne = true;
      continue;
    }
    expectEdit(patch, k, edit, name, eightBits, differs);
    w.file(name, bytes);
  }
  if (pack) w.file(packPath, plughost::writers::writePack(*pack));
  // Comes on top of the level's count and draws from patch.extra, so level 2 starts from the same
  // numbers as in version 1.
  if (patch.on && number == 1) {
    w.file(level + "/new/added.spr", patch.extra.sprite());
    patch.expect("added " + level + "/new/added.spr");
  }
}

}  // namespace

size_t writeGameFolder(const fs::path& folder, const Options& options, std::string& error,
                       std::vector<std::string>* expected) {
  Writer w{folder, 0, {}};
  Maker make(options.seed);
  Patch patch;
  patch.on = options.version == 2;
  patch.every = options.changeEvery ? options.changeEvery : 100;
  patch.expected = expected;
  const size_t perLevel = options.filesPerLevel ? options.filesPerLevel : 50;
  // With 120 files at 50 a level, the levels get 50, 50 and 20. A write error ends the loop after
  // the current level.
  for (size_t level = 1, left = options.files; left > 0 && w.error.empty(); ++level) {
    const size_t files = std::min(left, perLevel);
    writeLevel(w, make, patch, numbered("level", level, ""), files, level);
    left -= files;
  }
  // Lines arrive in the order the files are made; sorting makes the list independent of that. It
  // also sorts lines the caller had in the vector before.
  if (expected) std::sort(expected->begin(), expected->end());
  error = w.error;
  // 0 tells of an error even if some files were already written.
  return error.empty() ? w.written : 0;
}

Bytes sameNamedPack(size_t count, const std::string& name) {
  plughost::writers::Bitmap tiny;
  tiny.width = 2;
  tiny.height = 2;
  // 2 x 2 pixels at three bytes each make 12 bytes. The bitmap is encoded once and copied into
  // each member.
  tiny.pixels = Bytes(12, 0x80);
  const Bytes bytes = plughost::writers::writeBitmap(tiny);
  plughost::writers::PackArchive pack;
  pack.members.reserve(count);
  for (size_t i = 0; i < count; ++i) pack.members.push_back({name, bytes, {}, {}});
  return plughost::writers::writePack(pack);
}

}  // namespace gamefolder
