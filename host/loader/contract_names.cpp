/*
 * Gives fixed names for the contract's numbers through switches, each with a fallback text, so a
 * value outside the contract can be printed too and the result is never null. The names are string
 * literals, which the caller must not free.
 */
#include "contract_names.h"

const char* resultCodeName(ResultCode code) {
  switch (code) {
    case ResultCode::Ok: return "Ok";
    case ResultCode::BadFormat: return "BadFormat";
    case ResultCode::Failed: return "Failed";
    case ResultCode::Unsupported: return "Unsupported";
    case ResultCode::NoHandle: return "NoHandle";
  }
  return "Unknown";
}

namespace plughost {

// Compares the raw number with the enum's values, so a number the enum lacks needs no cast to
// ContentKind and simply falls through to the fallback.
const char* kindName(int32_t kind) {
  switch (kind) {
    case static_cast<int32_t>(ContentKind::SingleImage): return "SingleImage";
    case static_cast<int32_t>(ContentKind::MultiImage): return "MultiImage";
    case static_cast<int32_t>(ContentKind::Archive): return "Archive";
  }
  return "UnknownKind";
}

const char* colourTypeName(int32_t type) {
  switch (type) {
    case static_cast<int32_t>(ColourType::Rgb): return "Rgb";
    case static_cast<int32_t>(ColourType::Indexed): return "Indexed";
    case static_cast<int32_t>(ColourType::Rgba): return "Rgba";
  }
  return "UnknownColourType";
}

}  // namespace plughost
