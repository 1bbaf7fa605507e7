/*
 * Loads the plugins of one folder into a set and finds those that claim a file name.
 */
#include "plugin_set.h"

#include "plugin_folder.h"
#include "text_util.h"

namespace plughost {

namespace fs = std::filesystem;

PluginSet PluginSet::discover(const fs::path& dir, std::vector<std::string>& notes) {
  PluginSet set;
  std::vector<std::string> found;
  loadPluginFolder(dir, set.plugins_, found);
  for (const std::string& note : found) notes.push_back(printable(note));
  return set;
}

std::vector<const LoadedPlugin*> PluginSet::claiming(std::string_view fileName) const {
  // The qualifier is needed: a bare claiming would find this member instead.
  return plughost::claiming(plugins_, fileName);
}

}  // namespace plughost
