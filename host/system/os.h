// The process-wide calls to the operating system beyond standard C++: stop
// signals, process ids, the processors the process may use, terminals, the
// program's own file and a move that never replaces. Paths are paths.h, folder walks folders.h. One
// implementation per system (os_posix.cpp, os_windows.cpp).
#pragma once

#include <cstdio>
#include <filesystem>

namespace plughost::os {

void installStopHandlers();  // SIGINT/SIGTERM set the stop flag (Windows: console control events)
bool stopRequested();
void requestStop();  // as a stop signal does: the running convert winds down
long processId();
bool processAlive(long pid);  // false when no such process exists
// The processors this process may run on, as nproc counts them (its affinity:
// taskset, a container's cpuset, a job object), at least 1. Not
// std::thread::hardware_concurrency(), which counts every processor of the
// machine, and so 15 threads for a run that was given two.
unsigned processorsAvailable();
bool isTerminal(std::FILE* stream);
// The program's own file, absolute; argv0 (UTF-8) when the system cannot say.
std::filesystem::path ownFile(const char* argv0);

// Moves a file to a name that must not exist yet; false with errno-style
// error (EEXIST when the name is taken) otherwise. Both lie on one file system.
bool moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to, int& error);

}  // namespace plughost::os
