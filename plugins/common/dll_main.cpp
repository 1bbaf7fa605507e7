// Loading a plugin sets up nothing: there is no global state.
#include "win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
