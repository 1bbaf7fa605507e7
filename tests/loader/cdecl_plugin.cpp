// A broken plugin for the loader's test: plain names, but cdecl entry points,
// so the callee leaves its arguments on the stack.
#include <cstdint>

#include "orva_plugin.h"

#define BROKEN_EXPORT extern "C" __declspec(dllexport) ResultCode __cdecl

BROKEN_EXPORT GetPluginInfo(PluginInfo* info) {
  info->code1 = 1;
  info->code2 = 4;
  info->extensions[0] = 0;
  return ResultCode::Ok;
}
BROKEN_EXPORT About(int32_t* flag, WCHAR* text, void*) {
  *flag = 1;
  text[0] = 0;
  return ResultCode::Ok;
}
BROKEN_EXPORT Open(PluginHandle*, int32_t*, int32_t, const WCHAR*, const uint8_t*, int32_t, void*) {
  return ResultCode::BadFormat;
}
BROKEN_EXPORT GetImage(PluginHandle, ImageHeader*, ImageBuffers*, int32_t) { return ResultCode::Failed; }
BROKEN_EXPORT Close(PluginHandle) { return ResultCode::NoHandle; }
