#include "diff.h"

#include "diff_text.h"
#include "errors.h"
#include "paths.h"
#include "text_util.h"

namespace plughost {

int runDiffCommand(const PluginSet& plugins, const DiffCommandOptions& options, std::ostream& out, std::ostream& err) {
  const versions::DiffResult result = versions::diffVersions(plugins, options.diff, {});
  for (const std::string& w : result.warnings) err << "plughost: warning: " << w << "\n";
  versions::printDiff(result, options.json, options.summary, out);
  return result.changes.empty() ? kExitOk : kExitFailed;
}

}  // namespace plughost
