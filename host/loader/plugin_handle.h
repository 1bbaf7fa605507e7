// The one owner of an open plugin handle, and the ways a host opens one: a
// single Open call, or a file offered as the viewer does (FromFile with the
// file's first 2048 bytes as the head, or FromMemory with a member's whole
// content) to each plugin in turn until one answers Ok.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_loader.h"

namespace plughost {

inline constexpr size_t kHeadBytes = 2048;
// The longest path a plugin takes, in UTF-16 units (MAX_PATH less its 0).
inline constexpr size_t kMaxPluginPathUnits = MAX_PATH - 1;

// A loaded plugin with the suffixes its extension text names.
struct LoadedPlugin {
  std::unique_ptr<Plugin> plugin;
  std::string name;
  std::string extensionText;            // as the plugin reports it, UTF-8
  std::vector<std::string> extensions;  // lower-cased, without dots
};

// The plugin with its name and extensions read.
LoadedPlugin describe(std::unique_ptr<Plugin> plugin);

// An open handle of one plugin, closed at the end of its scope.
class OpenHandle {
 public:
  OpenHandle() = default;
  OpenHandle(const Plugin& plugin, PluginHandle handle, int32_t kind);
  OpenHandle(const LoadedPlugin* owner, PluginHandle handle, int32_t kind);
  OpenHandle(OpenHandle&& other) noexcept;
  OpenHandle& operator=(OpenHandle&& other) noexcept;
  OpenHandle(const OpenHandle&) = delete;
  OpenHandle& operator=(const OpenHandle&) = delete;
  ~OpenHandle() { reset(); }

  // Closes the handle; what Close answers is not asked (and a 32-bit stack
  // imbalance in it is swallowed: nothing is left for the host to undo).
  void reset();
  // Closes the handle and gives Close's answer (NoHandle when none is open).
  // A StackImbalance propagates; the handle counts as closed either way.
  ResultCode close();

  explicit operator bool() const { return handle_ != nullptr; }
  const Plugin& plugin() const { return *plugin_; }
  // The set's entry of the plugin; only for handles opened through one.
  const LoadedPlugin& owner() const { return *owner_; }
  bool hasOwner() const { return owner_ != nullptr; }
  PluginHandle get() const { return handle_; }
  int32_t kind() const { return kind_; }

 private:
  const Plugin* plugin_ = nullptr;
  const LoadedPlugin* owner_ = nullptr;
  PluginHandle handle_ = nullptr;
  int32_t kind_ = -1;
};

// One Open call with the arguments as given. On Ok with a handle, handle owns
// it; otherwise handle is left empty. Gives Open's answer.
ResultCode openHandle(const Plugin& plugin, int32_t mode, const std::u16string& path, const uint8_t* data, int32_t size,
                      OpenHandle& handle);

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

// Offers a file in FromFile mode to each plugin in turn.
OfferResult offerFile(std::span<const LoadedPlugin> plugins, const std::filesystem::path& file);
// Offers content in FromMemory mode under this plugin path. The content must
// stay valid until the handle is closed (some plugins borrow it).
OfferResult offerMemory(std::span<const LoadedPlugin> plugins, const std::u16string& path,
                        std::span<const uint8_t> content);

// The path content from inside base (an archive, a file) is offered under:
// base, then the parts, '\'-separated. A plugin that reads the path reaches
// no real file through it (nothing lies below a file), and the suffixes of
// the last part are what plugins go by. Within kMaxPluginPathUnits: when the
// whole does not fit, only the end of the last part (its last 32 units) is
// kept below base.
std::u16string offerPath(const std::u16string& base, const std::vector<std::string>& parts);

// Opens the file with one given plugin in FromFile mode.
OfferResult openWith(const LoadedPlugin& plugin, const std::filesystem::path& file);

// The first n bytes of a regular file (fewer when it is shorter); false, with
// a reason, when it cannot be opened or read or is no regular file (a FIFO
// would otherwise hold the read for ever).
bool readHead(const std::filesystem::path& file, size_t n, std::vector<uint8_t>& head, std::string& error);

}  // namespace plughost
