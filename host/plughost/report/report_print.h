// What a run did, from the output stage's records: the report the summary,
// the --json lines and the gallery are made from.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "output_stage.h"
#include "run_report.h"
#include "sources.h"

namespace plughost {

// The report of this run's sources, failures in the order of the run.
ConvertReport buildReport(const std::vector<Source>& sources, const OutputStage& output);

// Failures, one a line: "failed: SOURCE[ member M][ frame F]: PLUGIN CALL CODE: reason".
void printFailures(const std::vector<FailureRecord>& failures, std::ostream& out);
void printSummary(const ConvertReport& report, std::ostream& out);
// The exit code the report stands for.
int exitCodeOf(const ConvertReport& report);
// "plughost: interrupted: ..." and the like; nothing for a run that ended by itself.
// A warning line for each edit set aside as its source changed.
void printSetAside(const ConvertReport& report, std::ostream& err);
void printStop(const ConvertReport& report, std::ostream& err);

// --json: one object a line for every source file, picture (and other file
// written for it), file of the run as a whole (palettes, gallery pages),
// failure, and the summary.
void printJsonLines(const std::vector<Source>& sources, const OutputStage& output, const ConvertReport& report,
                    std::ostream& out);
std::string failureJson(const FailureRecord& failure);
std::string summaryJson(const ConvertReport& report);

}  // namespace plughost
