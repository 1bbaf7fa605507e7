#include "diff.h"

#include <optional>

#include "diff_report.h"
#include "diff_text.h"
#include "errors.h"
#include "paths.h"
#include "report_folder.h"
#include "report_images.h"
#include "text_util.h"

namespace plughost {

int runDiffCommand(const PluginSet& plugins, const DiffCommandOptions& options, std::ostream& out, std::ostream& err) {
  // The report's folder first: it is held for the whole run, and the walk of
  // a version that holds it knows it by its identity once it exists.
  std::optional<versions::ReportFolder> report;
  versions::DiffOptions diff = options.diff;
  if (!options.report.empty()) {
    report.emplace(options.report, std::vector{diff.oldPath, diff.newPath});
    diff.leaveOut = options.report;
  }
  const versions::DiffResult result =
      versions::diffVersions(plugins, diff, report ? versions::reportImages(*report) : versions::FrameSink{});
  for (const std::string& w : result.warnings) err << "plughost: warning: " << w << "\n";
  versions::printDiff(result, options.json, options.summary, out);
  if (report) {
    for (const GalleryFile& page : versions::reportPages(result))
      report->write(page.path, {reinterpret_cast<const uint8_t*>(page.content.data()), page.content.size()});
    report->close();
    if (options.summary && !options.json)
      out << "report: " << printable(pathText(options.report / "index.html")) << "\n";
  }
  return result.changes.empty() ? kExitOk : kExitFailed;
}

}  // namespace plughost
