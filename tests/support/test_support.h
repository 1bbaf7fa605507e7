// What every test binary shares: the plugins under test, temporary files,
// and short forms of the host's calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "contract_checks.h"
#include "family_calls.h"
#include "host_blocks.h"
#include "host_text.h"
#include "plugin_handle.h"
#include "plugin_loader.h"

#ifndef _WIN32
#include "winapi_testing.h"
#define ORVA_HAS_WINAPI_TESTING 1
#endif

using Bytes = std::vector<uint8_t>;

// The folder given with --plugins.
const std::filesystem::path& pluginDir();
// A plugin of this tree, loaded once per test binary.
const Plugin& plugin(const std::string& name);

// A fresh folder, removed with everything in it at the end of its scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes bytes to a file of that name in the folder and returns its path.
  std::filesystem::path write(const std::string& name, const Bytes& bytes) const;

 private:
  std::filesystem::path path_;
};

Bytes readFileBytes(const std::filesystem::path& path);

// An Open call as a test sees it: its answer, and on Ok the handle (owned by
// the host library's OpenHandle; plugin, handle and kind are its plain view
// for the calls). A handle still open at the end of the scope must close Ok.
struct Opened {
  const Plugin* plugin = nullptr;
  ResultCode code = ResultCode::Failed;
  PluginHandle handle = nullptr;
  int32_t kind = -1;
  Opened() = default;
  Opened(Opened&& other) noexcept;
  Opened& operator=(Opened&&) = delete;
  ~Opened();
  explicit operator bool() const { return code == ResultCode::Ok; }

 private:
  friend Opened openMemory(const Plugin&, const std::u16string&, const Bytes&, int32_t);
  plughost::OpenHandle owned_;
};

// Open in FromFile mode with the first headBytes of the file as the head.
Opened openFile(const Plugin& plugin, const std::filesystem::path& path, int32_t mode = 0, size_t headBytes = 2048);
// Open with data as the buffer; path is given to the plugin as it stands.
// The bytes must outlive the handle (palimage and dibimage borrow them), so a
// temporary is refused at compile time.
Opened openMemory(const Plugin& plugin, const std::u16string& path, const Bytes& data, int32_t mode = 1);
Opened openMemory(const Plugin& plugin, const std::u16string& path, Bytes&& data, int32_t mode = 1) = delete;

// GetImage with the blocks taken over; pixels and palette are copies.
struct Image {
  ResultCode code = ResultCode::Failed;
  ImageHeader header{};
  Bytes pixels;
  Bytes palette;
  bool hasPalette = false;
};
Image fetchImage(const Opened& opened, int32_t index);

// GetFileList with the blocks taken over.
struct Listing {
  ResultCode code = ResultCode::Failed;
  ListCounts counts{};
  Bytes extra;
  std::vector<FileEntry> entries;
};
Listing fetchList(const Opened& opened);
using plughost::entryName;

// GetFile with the block taken over.
struct Member {
  ResultCode code = ResultCode::Failed;
  Bytes bytes;
};
Member fetchMember(const Opened& opened, int32_t index, int32_t mode = 1);

// Live global blocks and open files of the Win32 layer (POSIX builds only).
struct ResourceCounts {
  long blocks = 0;
  long files = 0;
  long heapBlocks = 0;  // HeapAlloc's: a plugin's own buffers
  bool operator==(const ResourceCounts&) const = default;
};
std::optional<ResourceCounts> resourceCounts();
