/*
 * Starts this test binary a second time as the holder of a run lock and owns that process until it
 * is killed. The folder reaches the child through an environment variable, and the file "held"
 * comes back as the sign that the lock is taken.
 */
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "lock_child.h"

namespace keeptest {

namespace {

class WindowsChild : public LockChild {
 public:
  explicit WindowsChild(PROCESS_INFORMATION info) : info_(info) {}
  ~WindowsChild() override {
    kill();
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
  }
  long pid() const override { return static_cast<long>(info_.dwProcessId); }
  void kill() override {
    if (killed_) return;
    TerminateProcess(info_.hProcess, 137);
    // TerminateProcess returns before the process is gone, so its end is awaited, for at most 10
    // seconds.
    WaitForSingleObject(info_.hProcess, 10000);
    killed_ = true;
  }

 private:
  PROCESS_INFORMATION info_;
  bool killed_ = false;
};

}  // namespace

std::unique_ptr<LockChild> LockChild::start(const std::filesystem::path& folder) {
  wchar_t self[MAX_PATH];
  if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return nullptr;
  const std::wstring variable(kHoldLockVariable, kHoldLockVariable + std::char_traits<char>::length(kHoldLockVariable));
  // The child inherits the environment as it is when it starts.
  SetEnvironmentVariableW(variable.c_str(), folder.wstring().c_str());
  // Quoted because the path may hold spaces, and kept in a string because CreateProcessW may write
  // to this buffer.
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const BOOL started =
      CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
  // Cleared again so that processes started later do not become lock holders too.
  SetEnvironmentVariableW(variable.c_str(), nullptr);
  if (!started) return nullptr;
  auto child = std::make_unique<WindowsChild>(info);
  // 400 rounds of 50 ms give the child about 20 seconds; on giving up, child's destructor ends the
  // process.
  for (int waited = 0; waited < 400; ++waited) {
    if (std::filesystem::exists(folder / "held")) return child;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

}  // namespace keeptest
