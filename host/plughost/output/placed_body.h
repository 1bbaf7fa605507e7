// The body of a Placed record in the output folder's journal: the key of the
// source the file is for (empty for a file of the run as a whole) and the
// file's OutputRecord.
#pragma once

#include <string>

#include "manifest.h"

namespace plughost {

std::string placedBody(const std::string& key, const OutputRecord& output);
// False when body is not one placedBody gives.
bool readPlacedBody(const std::string& body, std::string& key, OutputRecord& output);

}  // namespace plughost
