// The operating-system calls of os.h on Windows.
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <thread>

#include "os.h"
#include "os_path.h"
#include "owners.h"
#include "paths.h"

namespace plughost::os {

namespace {

std::atomic<bool> stopFlag{false};

// Ctrl-C, Ctrl-Break and closing the console window. The handler runs on a
// thread of its own; answering TRUE keeps the default (ending the process)
// away, so that the run stops as on a POSIX signal. Closing the window ends the
// process as soon as the handler returns (and after 5 s at the latest), so the
// handler waits there while the run removes its temp area and writes what is done.
BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: stopFlag.store(true); return TRUE;
    case CTRL_CLOSE_EVENT:
      stopFlag.store(true);
      Sleep(4500);  // the process ends sooner when the run is through
      return TRUE;
  }
  return FALSE;
}

}  // namespace

void installStopHandlers() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

bool stopRequested() { return stopFlag.load(); }

void requestStop() { stopFlag.store(true); }

// The entry point has put the module's own file name in argv[0] already.
std::filesystem::path ownFile(const char* argv0) {
  std::error_code ec;
  return std::filesystem::absolute(pathFromText(argv0), ec);
}

long processId() { return static_cast<long>(GetCurrentProcessId()); }

unsigned processorsAvailable() {
  // The mask covers the process's processor group: of a machine of more than
  // 64 processors, those the process may run on within its group.
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::popcount(static_cast<uintptr_t>(process)));
  return std::max(1u, std::thread::hardware_concurrency());
}

bool processAlive(long pid) {
  if (pid <= 0) return false;
  const FileHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  if (!process.valid()) return GetLastError() == ERROR_ACCESS_DENIED;  // there, but not ours to ask
  DWORD code = 0;
  return GetExitCodeProcess(process.get(), &code) && code == STILL_ACTIVE;
}

bool isTerminal(std::FILE* stream) {
  // _isatty is also true for the NUL device; a console answers GetConsoleMode.
  const intptr_t os = _get_osfhandle(_fileno(stream));
  DWORD mode = 0;
  return os != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(os), &mode) != 0;
}

bool moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to, int& error) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
  if (MoveFileExW(osPath(from).c_str(), osPath(to).c_str(), 0)) return true;
  switch (GetLastError()) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: error = EEXIST; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: error = ENOSPC; break;
    case ERROR_ACCESS_DENIED: error = EACCES; break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: error = ENOENT; break;
    default: error = EIO;
  }
  return false;
}

}  // namespace plughost::os
