// Why a call or an item failed, as one closed set: a plugin's result code, a
// check of the loader's on what a plugin handed back, or a reason of the
// host's own. The name is what the manifest, the report and the JSON lines
// write.
#pragma once

#include <string_view>

#include "orva_plugin.h"

namespace plughost {

enum class FailureCode {
  // A plugin's result code (Ok never fails; Unknown: a code outside the contract).
  BadFormat,
  Failed,
  Unsupported,
  NoHandle,
  Unknown,
  // The loader's checks of what a plugin handed back.
  BadList,   // a member list that does not fit its block
  BadImage,  // a frame or image count that cannot be true
  // The host's own.
  TooLarge,     // a member too large to fetch or to hand to a plugin
  RunsPastEnd,  // a member larger than the archive that holds it
  Unreadable,   // the source cannot be read
  NotAFile,     // a folder, a device or a link that leads nowhere
  PathTooLong,  // more than a plugin can take
  GaveUp,       // the frames not tried after too many failures
  WriteError,   // an output file not written
  Refused,      // an edit the game's format cannot take, or a rebuilt file that does not read back as meant
  HostError,    // anything else the host could not do
};

FailureCode failureCodeOf(ResultCode code);
const char* failureCodeName(FailureCode code);
// The code of a name failureCodeName gives; Unknown for any other text.
FailureCode failureCodeNamed(std::string_view name);

}  // namespace plughost
