#include "plugin_set.h"

#include <algorithm>

#include "folders.h"
#include "paths.h"
#include "text_util.h"

namespace plughost {

namespace fs = std::filesystem;

PluginSet PluginSet::discover(const fs::path& dir, std::vector<std::string>& notes) {
  PluginSet set;
  std::vector<fs::path> candidates;
  std::vector<FolderEntry> entries;
  const std::error_code ec = listFolder(dir, entries);
  for (const FolderEntry& entry : entries) {
    const std::string name = pathText(entry.path.filename());
    const std::string suffix = pluginFileName("");
    if (name.size() <= suffix.size() || !name.ends_with(suffix) || name.starts_with("lib")) continue;
    if (entry.type == EntryType::File) candidates.push_back(entry.path);
  }
  if (ec) notes.push_back("cannot read the plugins folder " + printable(pathText(dir)) + ": " + ec.message());
  std::sort(candidates.begin(), candidates.end());
  for (const fs::path& file : candidates) {
    std::string error;
    auto plugin = Plugin::load(file, error);
    if (!plugin) {
      notes.push_back("skipped " + printable(pathText(file.filename())) + ": " + printable(error));
      continue;
    }
    set.plugins_.push_back(describe(std::move(plugin)));
  }
  return set;
}

std::vector<const LoadedPlugin*> PluginSet::claiming(std::string_view fileName) const {
  std::vector<const LoadedPlugin*> out;
  const size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return out;
  const std::string suffix = asciiLower(fileName.substr(dot + 1));
  for (const auto& p : plugins_)
    if (std::find(p.extensions.begin(), p.extensions.end(), suffix) != p.extensions.end()) out.push_back(&p);
  return out;
}

}  // namespace plughost
