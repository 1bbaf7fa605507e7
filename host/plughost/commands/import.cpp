/*
 * Leaves the work to the round trip and derives both the printed output and the exit code from the
 * one report it returns.
 */
#include "import.h"

#include "import_report.h"

namespace plughost {

int runImportCommand(const PluginSet& plugins, const roundtrip::ImportOptions& options, bool json, bool summary,
                     std::ostream& out, std::ostream& err) {
  const ImportReport report = roundtrip::runImport(plugins, options);
  if (json)
    printImportJson(report, out);
  else
    printImport(report, options.modDir, summary, options.verbose, out, err);
  // Goes to err in both forms, so the JSON lines on out stay unmixed.
  if (report.interrupted)
    err << "plughost: interrupted: what is finished is kept; run the same command again to finish\n";
  return exitCodeOf(report);
}

}  // namespace plughost
