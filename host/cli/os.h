// The few calls plughost needs from the operating system, one implementation
// per system (os_posix.cpp, os_windows.cpp).
#pragma once

#include <cstdio>

namespace plughost::os {
void installStopHandlers();  // SIGINT/SIGTERM set the stop flag (Windows: console control events)
bool stopRequested();
void requestStop();  // for tests
long processId();
bool processAlive(long pid);  // false when no such process exists
bool isTerminal(std::FILE* stream);
}  // namespace plughost::os
