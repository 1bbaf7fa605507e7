// plughost extract: the members of an archive as files, through the same
// output stage as convert (temp area, final names, manifest, budget).
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "plugin_set.h"

namespace plughost {

struct ExtractOptions {
  std::filesystem::path archive;
  std::filesystem::path output = "extracted";
  std::string match;
  bool overwrite = false;
  bool force = false;
  uint64_t maxOutput = 0;  // 0: 4 x the bytes of the archive + 1 GiB
  bool json = false;
  bool summary = true;
};

int extractArchive(const PluginSet& plugins, const ExtractOptions& options, std::ostream& out, std::ostream& err);

}  // namespace plughost
