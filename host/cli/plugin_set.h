// The plugins of one folder and the way a file is offered to them: as the
// viewer does, FromFile with the file's first 2048 bytes as the head (or
// FromMemory with a member's whole content), each plugin in turn until one
// answers Ok.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "plugin_loader.h"

namespace plughost {

inline constexpr size_t kHeadBytes = 2048;

struct LoadedPlugin {
  std::unique_ptr<Plugin> plugin;
  std::string name;
  std::string extensionText;            // as the plugin reports it, UTF-8
  std::vector<std::string> extensions;  // lower-cased, without dots
};

class PluginSet {
 public:
  // Loads every plugin library in dir, in the order of their file names.
  // Libraries named lib* (the Win32 layer beside the plugins) are skipped;
  // a file the loader refuses is noted in notes and skipped.
  static PluginSet discover(const std::filesystem::path& dir, std::vector<std::string>& notes);
  const std::vector<LoadedPlugin>& plugins() const { return plugins_; }
  bool empty() const { return plugins_.empty(); }
  // The plugins whose extension text names the last suffix of this file name.
  std::vector<const LoadedPlugin*> claiming(std::string_view fileName) const;

 private:
  std::vector<LoadedPlugin> plugins_;
};

// An open handle of one plugin, closed at the end of its scope.
class OpenHandle {
 public:
  OpenHandle() = default;
  OpenHandle(const LoadedPlugin* owner, PluginHandle handle, int32_t kind)
      : owner_(owner), handle_(handle), kind_(kind) {}
  OpenHandle(OpenHandle&& other) noexcept
      : owner_(other.owner_), handle_(std::exchange(other.handle_, nullptr)), kind_(other.kind_) {}
  OpenHandle& operator=(OpenHandle&& other) noexcept;
  OpenHandle(const OpenHandle&) = delete;
  OpenHandle& operator=(const OpenHandle&) = delete;
  ~OpenHandle() { reset(); }
  void reset();
  explicit operator bool() const { return handle_ != nullptr; }
  const LoadedPlugin& owner() const { return *owner_; }
  const Plugin& plugin() const { return *owner_->plugin; }
  PluginHandle get() const { return handle_; }
  int32_t kind() const { return kind_; }

 private:
  const LoadedPlugin* owner_ = nullptr;
  PluginHandle handle_ = nullptr;
  int32_t kind_ = -1;
};

// What each plugin answered that did not take the file.
struct Refusal {
  const LoadedPlugin* plugin;
  ResultCode code;
};

struct OfferResult {
  OpenHandle handle;              // set when a plugin took the file
  std::vector<Refusal> refusals;  // the plugins that answered otherwise, in order
  std::string ioError;            // the file's head could not be read
};

// Offers a file in FromFile mode.
OfferResult offerFile(const PluginSet& plugins, const std::filesystem::path& file);
// Offers content in FromMemory mode under this plugin path. The content must
// stay valid until the handle is closed (some plugins borrow it).
OfferResult offerMemory(const PluginSet& plugins, const std::u16string& path, std::span<const uint8_t> content);

// Opens the file with one given plugin in FromFile mode.
OfferResult openWith(const LoadedPlugin& plugin, const std::filesystem::path& file);

// The first n bytes of a file (fewer when it is shorter); false when the file
// cannot be opened or read.
bool readHead(const std::filesystem::path& file, size_t n, std::vector<uint8_t>& head, std::string& error);

const char* kindName(int32_t kind);
const char* colourTypeName(int32_t type);

}  // namespace plughost
