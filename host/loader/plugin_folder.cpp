/*
 * Turns a folder into a list of loaded plugins, picks from such a list the ones that claim a file
 * name, and locates the folder to begin with. Names are filtered and sorted before loading, so the
 * list does not depend on the order the system gives. A library that fails to load costs only a
 * note.
 */
#include "plugin_folder.h"

#include <algorithm>
#include <system_error>

#include "folder_files.h"
#include "host_text.h"
#include "os_path.h"

namespace plughost {

namespace fs = std::filesystem;

namespace {

bool isPluginName(const std::string& name) {
  const std::string suffix = pluginFileName("");
  // The strict size test drops a file named just ".so" or ".dll", which has no plugin name before
  // the suffix.
  return name.size() > suffix.size() && name.ends_with(suffix) && !name.starts_with("lib");
}

}  // namespace

bool loadPluginFolder(const fs::path& dir, std::vector<LoadedPlugin>& plugins, std::vector<std::string>& notes) {
  std::vector<fs::path> files, candidates;
  if (const std::error_code ec = folderFiles(dir, files)) {
    notes.push_back("cannot read the plugins folder " + pathToUtf8(dir) + ": " + ec.message());
    return false;
  }
  for (const fs::path& file : files)
    if (isPluginName(pathToUtf8(file.filename()))) candidates.push_back(file);
  std::sort(candidates.begin(), candidates.end());
  for (const fs::path& file : candidates) {
    std::string error;
    auto plugin = Plugin::load(file, error);
    if (!plugin) {
      notes.push_back("skipped " + pathToUtf8(file.filename()) + ": " + error);
      continue;
    }
    plugins.push_back(describe(std::move(plugin)));
  }
  return true;
}

// The result points into the caller's plugins, so it dangles once that storage moves or goes away.
std::vector<const LoadedPlugin*> claiming(std::span<const LoadedPlugin> plugins, std::string_view fileName) {
  std::vector<const LoadedPlugin*> out;
  const size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return out;
  // "a.tar.GZ" gives "gz". A name ending in a dot gives "", which matches nothing, as describe()
  // stores no empty extension.
  std::string suffix(fileName.substr(dot + 1));
  for (char& c : suffix)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& p : plugins)
    if (std::find(p.extensions.begin(), p.extensions.end(), suffix) != p.extensions.end()) out.push_back(&p);
  return out;
}

fs::path pluginFolderFor(const fs::path& folder) {
  std::error_code ec;
  for (const fs::path& candidate : {folder / "plugins", folder.parent_path() / ORVA_INSTALL_PLUGIN_DIR})
    if (fs::is_directory(osPath(candidate), ec)) return candidate;
  return folder.parent_path() / "plugins";
}

}  // namespace plughost
