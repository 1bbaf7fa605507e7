// Running the plughost binary from the tests, and reading what it wrote
// (with the shared libpng reader).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bitmap_writer.h"
#include "png_readback.h"
#include "sprite_writer.h"
#include "test_support.h"

extern char** environ;

namespace plughost_test {

namespace fs = std::filesystem;

struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
  long peakKilobytes = 0;  // the run's peak resident memory
  double cpuSeconds = 0;   // user and system time of all its threads: what other load on the machine leaves alone
};

inline std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs plughost with these arguments; stdout and stderr are captured through
// files. Started with fork, not posix_spawn: a child that shares the test's
// memory until exec (vfork, which posix_spawn uses) inherits the test's own
// peak as the start of its ru_maxrss. Between fork and exec the child calls
// only what is safe in a process of several threads (open, dup2, setrlimit,
// execv). fileLimit, when given, is the soft limit of open descriptors the
// run gets; the test process keeps its own.
inline RunResult runRaw(const std::vector<std::string>& args, unsigned fileLimit = 0) {
  TempDir capture;
  const fs::path out = capture.path() / "out", err = capture.path() / "err";
  std::vector<std::string> all = {PLUGHOST_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  RunResult result;
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  if (fileLimit != 0) files.rlim_cur = std::min<rlim_t>(fileLimit, files.rlim_max);
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
    if (fileLimit != 0 && setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(127);
    execv(PLUGHOST_BINARY, argv.data());
    _exit(127);
  }
  if (pid > 0) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.peakKilobytes = usage.ru_maxrss;
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  result.out = slurp(out);
  result.err = slurp(err);
  return result;
}

inline RunResult run(const std::vector<std::string>& args, const fs::path& plugins = pluginDir(),
                     unsigned fileLimit = 0) {
  std::vector<std::string> all = {"--plugins", plugins.string()};
  all.insert(all.end(), args.begin(), args.end());
  return runRaw(all, fileLimit);
}

// Every file below root, by its relative path, with its bytes; the output
// folder's journal and lock (whose bytes tell runs apart) left out.
inline std::map<std::string, std::string> treeOf(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = e.path().lexically_relative(root).generic_string();
    if (e.is_regular_file() && rel != ".plughost-journal" && rel != ".plughost-lock") tree[rel] = slurp(e.path());
  }
  return tree;
}

inline std::vector<std::string> namesOf(const std::map<std::string, std::string>& tree) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : tree) names.push_back(name);
  return names;
}

using readback::Png;
using readback::readPng;

// The RGBA a reader must see in the PNG of an image the plugin delivers,
// with palette entry 0 transparent or not.
inline Bytes rgbaOf(const Image& image, bool indexZeroTransparent) {
  Bytes out;
  const size_t count = static_cast<size_t>(image.header.width) * static_cast<size_t>(image.header.height);
  for (size_t i = 0; i < count; ++i) {
    switch (static_cast<ColourType>(image.header.colourType)) {
      case ColourType::Indexed: {
        const uint8_t index = image.pixels[i];
        out.insert(out.end(), image.palette.begin() + 4 * index + 1, image.palette.begin() + 4 * index + 4);
        out.push_back(indexZeroTransparent && index == 0 ? 0 : 255);
        break;
      }
      case ColourType::Rgb:
        out.insert(out.end(), image.pixels.begin() + 3 * i, image.pixels.begin() + 3 * i + 3);
        out.push_back(255);
        break;
      default: out.insert(out.end(), image.pixels.begin() + 4 * i, image.pixels.begin() + 4 * i + 4);
    }
  }
  return out;
}

// The PNG holds exactly the image the plugin delivers, its palette entry 0
// transparent (a tRNS chunk of one entry) or not, as libpng and ImageMagick
// read it.
inline void expectSameImage(const fs::path& pngFile, const Image& image, bool indexZeroTransparent) {
  SCOPED_TRACE(pngFile.string());
  ASSERT_EQ(image.code, ResultCode::Ok);
  const auto png = readPng(pngFile);
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png->width, static_cast<uint32_t>(image.header.width));
  EXPECT_EQ(png->height, static_cast<uint32_t>(image.header.height));
  EXPECT_EQ(png->bitDepth, 8);
  EXPECT_EQ(png->colourType, image.header.colourType);  // the codes are PNG's
  EXPECT_EQ(png->pixels, image.pixels);
  const bool indexed = image.header.colourType == static_cast<int32_t>(ColourType::Indexed);
  if (indexed) {
    ASSERT_EQ(png->palette.size(), 256u);
    for (size_t i = 0; i < 256; ++i) {
      const std::array<uint8_t, 3> rgb = {image.palette[4 * i + 1], image.palette[4 * i + 2], image.palette[4 * i + 3]};
      EXPECT_EQ(png->palette[i], rgb) << "entry " << i;
    }
  } else {
    EXPECT_TRUE(png->palette.empty());
  }
  EXPECT_EQ(png->hasTrns, indexed && indexZeroTransparent);
  if (png->hasTrns) {
    EXPECT_EQ(png->alphas, Bytes{0});
  }
  const Bytes rgba = rgbaOf(image, indexed && indexZeroTransparent);
  EXPECT_EQ(png->rgba, rgba);
  if (readback::haveTool(readback::kConvert)) {
    EXPECT_EQ(readback::magickRgba(pngFile), rgba) << "ImageMagick";
  }
  if (readback::haveTool(readback::kPngcheck)) {
    EXPECT_TRUE(readback::pngcheckPasses(pngFile));
  }
}

inline plughost::writers::Sprite sprite(plughost::writers::SpriteLayout layout,
                                        std::vector<std::pair<int16_t, int16_t>> sizes) {
  plughost::writers::Sprite s;
  s.layout = layout;
  s.palette = plughost::writers::testPalette();
  uint8_t next = 1;
  for (auto [w, h] : sizes) {
    Bytes indices(static_cast<size_t>(w) * h);
    for (auto& i : indices) i = next++;
    s.frames.push_back({w, h, indices, {}, {}});
  }
  return s;
}

// A 3 x 2 8-bit bitmap with a 16-colour table: dibimage's Indexed road.
inline Bytes indexedBitmapBytes() {
  plughost::writers::Bitmap b;
  b.width = 3;
  b.height = 2;
  b.bitsPerPixel = 8;
  b.pixels = {0, 1, 2, 15, 14, 13};
  for (int i = 0; i < 16; ++i)
    b.colours.push_back({static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i)});
  return plughost::writers::writeBitmap(b);
}

inline Bytes spriteBytes(std::vector<std::pair<int16_t, int16_t>> sizes = {{3, 2}}) {
  return plughost::writers::writeSprite(sprite(plughost::writers::SpriteLayout::PlainShort, std::move(sizes)));
}

// The test archive: named members, each with its bytes and, if given, a listed size of its own.
struct NamedMember {
  std::u16string name;
  Bytes data;
  std::optional<uint32_t> listed;
};

inline Bytes namesArchive(const std::vector<NamedMember>& members) {
  Bytes out;
  plughost::writers::putText(out, "NAMES");
  for (const auto& m : members) {
    plughost::writers::putU16(out, static_cast<uint16_t>(m.name.size()));
    for (char16_t unit : m.name) plughost::writers::putU16(out, unit);
    plughost::writers::putU32(out, m.listed.value_or(static_cast<uint32_t>(m.data.size())));
    plughost::writers::putU32(out, static_cast<uint32_t>(m.data.size()));
    plughost::writers::putBytes(out, m.data);
  }
  return out;
}

// A plugins folder with every plugin of the build and the test archive plugin.
class PluginsWithNames {
 public:
  PluginsWithNames() {
    for (const auto& e : fs::directory_iterator(pluginDir()))
      fs::create_symlink(e.path(), dir_.path() / e.path().filename());
    fs::create_symlink(NAMES_ARCHIVE, dir_.path() / "names.so");
  }
  const fs::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// plughost started in the background, with its output going to files.
class Background {
 public:
  explicit Background(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (capture_.path() / "out").c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (capture_.path() / "err").c_str(), O_WRONLY | O_CREAT, 0644);
    std::vector<std::string> all = {PLUGHOST_BINARY, "--plugins", pluginDir().string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, PLUGHOST_BINARY, &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Background() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Signals the run while it has not ended (a pid of 0 would signal the test's own group).
  void signal(int number) {
    if (!ended()) kill(pid_, number);
  }
  // Whether the run has ended (its exit code kept for wait); never blocks.
  bool ended() {
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = 0;
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return pid_ <= 0;
  }
  // The exit code, or -1 when it did not end within the time given (it is killed when this goes).
  int wait(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ended() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ended() ? code_ : -1;
  }
  std::string err() const { return slurp(capture_.path() / "err"); }
  std::string out() const { return slurp(capture_.path() / "out"); }

 private:
  TempDir capture_;
  pid_t pid_ = 0;
  int code_ = -1;  // once ended: the exit code, or 128 + the signal
};

}  // namespace plughost_test
