// Checks a host (or a test) makes on what a plugin answers: that a code is one
// of the contract's, and that an out argument a failed call must not write
// still holds the sentinel the host put there. One sentinel for every type:
// each byte 0xA5, so a handle, a block slot and a record are marked alike.
#pragma once

#include <cstring>

#include "orva_plugin.h"

inline bool isContractCode(ResultCode code) {
  switch (code) {
    case ResultCode::Ok:
    case ResultCode::BadFormat:
    case ResultCode::Failed:
    case ResultCode::Unsupported:
    case ResultCode::NoHandle: return true;
  }
  return false;
}

template <class T>
void fillSentinel(T& value) {
  std::memset(static_cast<void*>(&value), 0xA5, sizeof value);
}

// A value of T that is all sentinel: `HGLOBAL block = sentinel<HGLOBAL>();`.
template <class T>
T sentinel() {
  T value;
  fillSentinel(value);
  return value;
}

template <class T>
bool isSentinel(const T& value) {
  T expected;
  fillSentinel(expected);
  return std::memcmp(&value, &expected, sizeof value) == 0;
}
