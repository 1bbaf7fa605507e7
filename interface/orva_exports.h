// How the entry points are declared and exported: stdcall with undecorated
// names in 32-bit Windows builds, the platform's default elsewhere; the names
// either carry the "Orva" prefix (ORVA_PREFIXED_NAMES=1) or are plain.
#pragma once

#include "orva_plugin.h"

#if defined(_WIN32) && !defined(_WIN64)
#define ORVA_CALL __stdcall
#else
#define ORVA_CALL
#endif

#if defined(_WIN32)
#define ORVA_EXPORT extern "C" __declspec(dllexport)
#else
#define ORVA_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#define ORVA_CONCAT_(a, b) a##b
#define ORVA_CONCAT(a, b) ORVA_CONCAT_(a, b)
#if ORVA_PREFIXED_NAMES
#define ORVA_ENTRY(name) ORVA_CONCAT(Orva, name)
#else
#define ORVA_ENTRY(name) name
#endif

// The entry points' types, as the host calls them. Every integer argument is
// 32 bits; pointers, handles and the reserved arguments are pointer-sized.
extern "C" {
typedef ResultCode(ORVA_CALL* GetPluginInfoFn)(PluginInfo* info);
typedef ResultCode(ORVA_CALL* AboutFn)(int32_t* flagOut, WCHAR* text, void* reserved);
typedef ResultCode(ORVA_CALL* OpenFn)(PluginHandle* handleOut, int32_t* kindOut, int32_t mode, const WCHAR* path,
                                      const uint8_t* data, int32_t size, void* reserved);
typedef ResultCode(ORVA_CALL* GetImageInfoFn)(PluginHandle handle, ImageInfo* info, int32_t index);
typedef ResultCode(ORVA_CALL* GetImageFn)(PluginHandle handle, ImageHeader* header, ImageBuffers* buffers,
                                          int32_t index);
typedef ResultCode(ORVA_CALL* GetFileListFn)(PluginHandle handle, ListCounts* counts, HGLOBAL* extraBlock,
                                             HGLOBAL* entryBlock);
typedef ResultCode(ORVA_CALL* GetFileFn)(PluginHandle handle, int32_t mode, int32_t index, HGLOBAL* memberBlock,
                                         void* reserved);
typedef ResultCode(ORVA_CALL* CloseFn)(PluginHandle handle);
}

// Bytes a 32-bit stdcall entry point removes from the stack.
inline constexpr int kGetPluginInfoArgBytes = 4;
inline constexpr int kAboutArgBytes = 12;
inline constexpr int kOpenArgBytes = 28;
inline constexpr int kGetImageInfoArgBytes = 12;
inline constexpr int kGetImageArgBytes = 16;
inline constexpr int kGetFileListArgBytes = 16;
inline constexpr int kGetFileArgBytes = 20;
inline constexpr int kCloseArgBytes = 4;
