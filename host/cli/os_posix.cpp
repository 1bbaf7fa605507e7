// The operating-system calls of os.h on POSIX systems.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "os.h"

namespace plughost::os {

namespace {

// Atomic because a signal handler sets it while worker threads may be reading it.
std::atomic<bool> stopFlag{false};

void onSignal(int) { stopFlag.store(true); }

}  // namespace

void installStopHandlers() {
  // Zeroed flags leave SA_RESTART off, so a blocking call may return early with EINTR.
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool stopRequested() { return stopFlag.load(); }

void requestStop() { stopFlag.store(true); }

long processId() { return static_cast<long>(::getpid()); }

// Signal 0 only tests for existence. EPERM means the process exists but belongs to someone else.
// Zero and negative values would address process groups.
bool processAlive(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

}  // namespace plughost::os
