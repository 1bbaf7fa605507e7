// The Win32 subset every plugin and host calls: the real <windows.h> on Windows,
// our own POSIX implementation (libwinapi) elsewhere.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include "posix/winapi_posix.h"
#endif
