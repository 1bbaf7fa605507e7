// The changes for people (one line each and a summary by class) and as JSON
// lines (one object a change, then a summary line).
#pragma once

#include <ostream>
#include <string>

#include "diff_run.h"

namespace plughost::versions {

std::string changeLine(const Change& change);
std::string changeJson(const Change& change);
void printDiff(const DiffResult& result, bool json, bool summary, std::ostream& out);

}  // namespace plughost::versions
