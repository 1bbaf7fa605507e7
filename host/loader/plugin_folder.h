// A folder of plugins: which of its files are plugins, the order they are
// offered a file in, and where a host finds the folder that goes with it.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_handle.h"

namespace plughost {

// Every plugin library in dir (NAME.so or NAME.dll), in the order of their
// file names. Libraries named lib* (the Win32 layer beside the plugins) are
// skipped; a file the loader refuses is skipped with a note. False, with a
// note, when the folder cannot be read.
bool loadPluginFolder(const std::filesystem::path& dir, std::vector<LoadedPlugin>& plugins,
                      std::vector<std::string>& notes);

// The plugins whose extension text names the last suffix of this file name
// (letter case ignored).
std::vector<const LoadedPlugin*> claiming(std::span<const LoadedPlugin> plugins, std::string_view fileName);

// The plugin folder that goes with a host binary (plughost, libplughost) in
// folder: plugins/ beside it (the Windows bundle, the Python package);
// installed, <prefix>/bin or <prefix>/lib -> <prefix>/lib/orva-plugins; in
// the build tree, <build>/host -> <build>/plugins.
std::filesystem::path pluginFolderFor(const std::filesystem::path& folder);

}  // namespace plughost
