// What every export shares: the one guard that keeps exceptions inside the
// plugin, and the two text calls.
#pragma once

#include <new>

#include "orva_exports.h"
#include "orva_texts.h"

// Runs an entry point's body; anything thrown (an exhausted heap, a global
// block that cannot be had) is answered with Failed.
template <class Body>
ResultCode guardEntry(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return ResultCode::Failed;
  }
}

// GetPluginInfo: code1 1, code2 4, the extension text with its terminator.
inline ResultCode writePluginInfo(PluginInfo* info, const char16_t* extensions) {
  info->code1 = 1;
  info->code2 = 4;
  wsprintfW(info->extensions, wideText(extensions));
  return ResultCode::Ok;
}

// About: the flag set to 1 and the About text with its terminator.
inline ResultCode writeAbout(int32_t* flagOut, WCHAR* text, const char16_t* about) {
  *flagOut = 1;
  wsprintfW(text, wideText(about));
  return ResultCode::Ok;
}

// Defines the exported GetPluginInfo and About of a plugin.
#define ORVA_TEXT_ENTRIES(extensions, about)                                                   \
  ORVA_EXPORT ResultCode ORVA_CALL ORVA_ENTRY(GetPluginInfo)(PluginInfo * info) {              \
    return guardEntry([&] { return writePluginInfo(info, extensions); });                      \
  }                                                                                            \
  ORVA_EXPORT ResultCode ORVA_CALL ORVA_ENTRY(About)(int32_t * flagOut, WCHAR * text, void*) { \
    return guardEntry([&] { return writeAbout(flagOut, text, about); });                       \
  }
