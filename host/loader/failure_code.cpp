/*
 * Translates plugin result codes into the host's wider failure set, and turns that set into text
 * and back. The switch in failureCodeName is the one table of names; failureCodeNamed searches it
 * by way of kAll, so both directions share one spelling. Input that neither mapping knows ends as
 * Unknown.
 */
#include "failure_code.h"

#include <array>

namespace plughost {

namespace {

// Has to hold each enumerator: failureCodeNamed tries just these, so a code with a name but no
// entry here would be written correctly and read back as Unknown.
constexpr std::array kAll = {
    FailureCode::BadFormat,   FailureCode::Failed,     FailureCode::Unsupported, FailureCode::NoHandle,
    FailureCode::Unknown,     FailureCode::BadList,    FailureCode::BadImage,    FailureCode::TooLarge,
    FailureCode::RunsPastEnd, FailureCode::Unreadable, FailureCode::NotAFile,    FailureCode::PathTooLong,
    FailureCode::GaveUp,      FailureCode::WriteError, FailureCode::Refused,     FailureCode::HostError,
};

}  // namespace

FailureCode failureCodeOf(ResultCode code) {
  switch (code) {
    case ResultCode::BadFormat: return FailureCode::BadFormat;
    case ResultCode::Failed: return FailureCode::Failed;
    case ResultCode::Unsupported: return FailureCode::Unsupported;
    case ResultCode::NoHandle: return FailureCode::NoHandle;
    // Ok has no failure to map to; it leaves the switch for Unknown, as does a number outside the
    // enum.
    case ResultCode::Ok: break;
  }
  return FailureCode::Unknown;
}

const char* failureCodeName(FailureCode code) {
  switch (code) {
    case FailureCode::BadFormat: return "BadFormat";
    case FailureCode::Failed: return "Failed";
    case FailureCode::Unsupported: return "Unsupported";
    case FailureCode::NoHandle: return "NoHandle";
    case FailureCode::Unknown: return "Unknown";
    case FailureCode::BadList: return "BadList";
    case FailureCode::BadImage: return "BadImage";
    case FailureCode::TooLarge: return "TooLarge";
    case FailureCode::RunsPastEnd: return "RunsPastEnd";
    case FailureCode::Unreadable: return "Unreadable";
    case FailureCode::NotAFile: return "NotAFile";
    case FailureCode::PathTooLong: return "PathTooLong";
    case FailureCode::GaveUp: return "GaveUp";
    case FailureCode::WriteError: return "WriteError";
    case FailureCode::Refused: return "Refused";
    case FailureCode::HostError: return "HostError";
  }
  return "Unknown";
}

FailureCode failureCodeNamed(std::string_view name) {
  for (FailureCode code : kAll)
    if (name == failureCodeName(code)) return code;
  return FailureCode::Unknown;
}

}  // namespace plughost
