// Test-only view into libwinapi: counts of live global and heap blocks and open file
// handles, and switches that make the N-th call of a kind fail, so that every
// failure path of a plugin can be driven and checked for leaks.
#pragma once

#include "winapi_posix.h"

extern "C" {

enum WinapiFault {
  WinapiFaultGlobalAlloc = 0,
  WinapiFaultCreateFile,
  WinapiFaultReadFile,
  WinapiFaultSetFilePointer,
  WinapiFaultHeapAlloc,
  WinapiFaultKinds
};

ORVA_WINAPI_EXPORT long WinapiLiveGlobalBlocks(void);
ORVA_WINAPI_EXPORT long WinapiLiveHeapBlocks(void);  // from HeapAlloc
ORVA_WINAPI_EXPORT long WinapiOpenFiles(void);
// The n-th call of that kind from now on fails (1 = the next call); 0 disarms.
ORVA_WINAPI_EXPORT void WinapiFailNth(WinapiFault kind, long n);
// Disarms every switch.
ORVA_WINAPI_EXPORT void WinapiResetFaults(void);
// Whether an armed switch has fired since it was armed.
ORVA_WINAPI_EXPORT int WinapiFaultFired(WinapiFault kind);

}  // extern "C"
