#include "plugin_set.h"

#include <algorithm>

#include "text_util.h"

namespace plughost {

namespace fs = std::filesystem;

PluginSet PluginSet::discover(const fs::path& dir, std::vector<std::string>& notes) {
  PluginSet set;
  std::vector<fs::path> candidates;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& file = it->path();
    const std::string name = file.filename().string();
    const std::string suffix = pluginFileName("");
    if (name.size() <= suffix.size() || !name.ends_with(suffix) || name.starts_with("lib")) continue;
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    candidates.push_back(file);
  }
  if (ec) notes.push_back("cannot read the plugins folder " + printable(dir.string()) + ": " + ec.message());
  std::sort(candidates.begin(), candidates.end());
  for (const fs::path& file : candidates) {
    std::string error;
    auto plugin = Plugin::load(file, error);
    if (!plugin) {
      notes.push_back("skipped " + printable(file.filename().string()) + ": " + printable(error));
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
