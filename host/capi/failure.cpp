#include "failure.h"

#include <algorithm>
#include <cstring>

namespace plughost::capi {

namespace {

// Plain data, so that the thread's copy needs no destructor (a DLL's
// thread-local objects with destructors are fragile at thread exit).
thread_local plughost_error lastError{};

template <size_t N>
void copyCut(char (&to)[N], std::string_view from) {
  size_t n = std::min(from.size(), N - 1);
  // Cut at a character boundary: never inside a UTF-8 sequence.
  while (n > 0 && n < from.size() && (static_cast<unsigned char>(from[n]) & 0xC0) == 0x80) --n;
  if (n > 0) std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

}  // namespace

plughost_status fail(plughost_status status, std::string_view message, Origin origin) {
  lastError.status = status;
  copyCut(lastError.plugin, origin.plugin);
  copyCut(lastError.call, origin.call);
  copyCut(lastError.code, origin.code);
  copyCut(lastError.message, message);
  return status;
}

}  // namespace plughost::capi

extern "C" PLUGHOST_API plughost_status plughost_last_error(plughost_error* out) {
  if (out == nullptr) return PLUGHOST_NULL_ARGUMENT;
  *out = plughost::capi::lastError;
  return out->status;
}
