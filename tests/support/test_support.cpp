/*
 * Turns the plugins' C-style calls into values a test can compare. A test gets a plugin by name,
 * opens a file or a buffer with it, and passes the resulting Opened to the fetch functions, which
 * copy what the plugin returns into vectors. Result codes are handed back rather than thrown, so
 * refusals can be tested too; only a plugin that cannot be loaded or a file that cannot be written
 * throws. The folder set by main() must be in place before the first plugin is asked for.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>

namespace detail {
std::filesystem::path pluginFolder;
}

const std::filesystem::path& pluginDir() { return detail::pluginFolder; }

const Plugin& plugin(const std::string& name) {
  static std::map<std::string, std::unique_ptr<Plugin>> loaded;
  auto& slot = loaded[name];
  // A failed load leaves the slot null, so the next call for that name tries again. The map holds
  // pointers, so references already handed out stay valid as it grows.
  if (!slot) {
    std::string error;
    slot = Plugin::load(pluginDir() / pluginFileName(name), error);
    if (!slot) throw std::runtime_error("cannot load plugin " + name + ": " + error);
  }
  return *slot;
}

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // The counter keeps two folders of one process apart even if the other parts agree.
  path_ = std::filesystem::temp_directory_path() / ("orva-test-" + std::to_string(random()) + "-" +
                                                    std::to_string(stamp % 1000000) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code form reports failure without throwing, which a destructor must not do.
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(const std::string& name, const Bytes& bytes) const {
  const auto file = path_ / name;
  // Lets name hold subfolders, as in "a/b.bin".
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

// A file that cannot be opened gives empty bytes, not an error.
Bytes readFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Opened::Opened(Opened&& other) noexcept
    : plugin(other.plugin), code(other.code), handle(other.handle), kind(other.kind), owned_(std::move(other.owned_)) {
  // Makes the moved-from object test false and hold no stale handle.
  other.handle = nullptr;
  other.code = ResultCode::Failed;
}

Opened::~Opened() {
  if (owned_) {
    EXPECT_EQ(owned_.close(), ResultCode::Ok);
  }
}

Opened openFile(const Plugin& p, const std::filesystem::path& path, int32_t mode, size_t headBytes) {
  Bytes head = readFileBytes(path);
  // With 2048, a 5000-byte file gives a 2048-byte head and a 100-byte file gives all 100.
  if (head.size() > headBytes) head.resize(headBytes);
  return openMemory(p, pluginPath(path), head, mode);
}

Opened openMemory(const Plugin& p, const std::u16string& path, const Bytes& data, int32_t mode) {
  Opened o;
  o.plugin = &p;
  // The call is made here rather than through openHandle: a test sees the kind as the plugin wrote it.
  PluginHandle raw = nullptr;
  o.code = p.open(&raw, &o.kind, mode, asWide(path), data.data(), static_cast<int32_t>(data.size()));
  // Ok with a null handle keeps code Ok but leaves nothing to close.
  if (o.code == ResultCode::Ok && raw != nullptr) o.owned_ = plughost::OpenHandle(p, raw, o.kind);
  o.handle = o.owned_.get();
  return o;
}

Image fetchImage(const Opened& opened, int32_t index) {
  Image image;
  ImageBuffers buffers{};
  image.code = opened.plugin->getImage(opened.handle, &image.header, &buffers, index);
  if (image.code != ResultCode::Ok) return image;
  HostBlock pixels(buffers.pixels), palette(buffers.palette);
  image.pixels = pixels.copy();
  image.hasPalette = static_cast<bool>(palette);
  image.palette = palette.copy();
  return image;
}

Listing fetchList(const Opened& opened) {
  Listing list;
  HGLOBAL extra = nullptr, entries = nullptr;
  list.code = opened.plugin->getFileList(opened.handle, &list.counts, &extra, &entries);
  if (list.code != ResultCode::Ok) return list;
  HostBlock extraBlock(extra), entryBlock(entries);
  list.extra = extraBlock.copy();
  const auto bytes = entryBlock.bytes();
  // The count comes from the block's size, not from counts, so the two can disagree; a partial
  // entry at the end is dropped.
  list.entries.resize(bytes.size() / sizeof(FileEntry));
  if (!list.entries.empty()) std::memcpy(list.entries.data(), bytes.data(), list.entries.size() * sizeof(FileEntry));
  return list;
}

Member fetchMember(const Opened& opened, int32_t index, int32_t mode) {
  Member member;
  HGLOBAL block = nullptr;
  member.code = opened.plugin->getFile(opened.handle, mode, index, &block);
  if (member.code == ResultCode::Ok) member.bytes = HostBlock(block).copy();
  return member;
}

std::optional<ResourceCounts> resourceCounts() {
#ifdef ORVA_HAS_WINAPI_TESTING
  return ResourceCounts{WinapiLiveGlobalBlocks(), WinapiOpenFiles(), WinapiLiveHeapBlocks()};
#else
  // Two empty results compare equal, so a before-and-after comparison holds here too.
  return std::nullopt;
#endif
}
