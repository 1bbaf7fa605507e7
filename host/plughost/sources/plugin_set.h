// The plugins of one folder, in the order they are offered a file, and the
// offers made to the whole set (the handle and the offers themselves are the
// host library's, plugin_handle.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_handle.h"

namespace plughost {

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

inline OfferResult offerFile(const PluginSet& plugins, const std::filesystem::path& file) {
  return offerFile(std::span<const LoadedPlugin>(plugins.plugins()), file);
}
inline OfferResult offerMemory(const PluginSet& plugins, const std::u16string& path, std::span<const uint8_t> content) {
  return offerMemory(std::span<const LoadedPlugin>(plugins.plugins()), path, content);
}

}  // namespace plughost
