/*
 * Writes the sample files into a folder, after checking that it is free to use or that force is
 * set, and turns the outcome into an exit code.
 */
#include "sample_folder.h"

#include "errors.h"
#include "paths.h"
#include "samples.h"
#include "text_util.h"

namespace plughost {

namespace fs = std::filesystem;

int writeSampleFolder(const fs::path& folder, bool force, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  // A missing path or an empty folder passes; a plain file or a filled folder needs force. The
  // check comes before any writing.
  if (fs::exists(folder, ec) && !(fs::is_directory(folder, ec) && fs::is_empty(folder, ec)) && !force) {
    err << "plughost: " << printable(pathText(folder))
        << " is not an empty folder; give a new folder, or --force to write into it\n";
    return kExitUsage;
  }
  std::string error;
  const auto written = samples::writeSamples(folder, error);
  // The error text, not the number of files written, decides whether the run failed.
  if (!error.empty()) {
    err << "plughost: " << printable(error) << "\n";
    return kExitFatal;
  }
  out << "wrote " << written.size() << " sample files to " << printable(pathText(folder)) << "\n";
  return kExitOk;
}

}  // namespace plughost
