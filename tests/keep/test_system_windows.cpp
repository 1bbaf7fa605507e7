#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "test_system.h"

namespace keeptest {

namespace {

// Wine's own: the POSIX path of a Windows one (freed with HeapFree), where Wine runs us.
using UnixNameOf = char*(CDECL*)(const wchar_t*);
UnixNameOf unixNameOf() {
  return reinterpret_cast<UnixNameOf>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

std::string unixName(UnixNameOf convert, const std::filesystem::path& path) {
  char* name = convert(path.wstring().c_str());
  if (name == nullptr) return {};
  std::string text = name;
  HeapFree(GetProcessHeap(), 0, name);
  return text;
}

// Runs a POSIX program under Wine (Wine starts ELF binaries too) and waits
// for it as far as Wine lets us; its exit code does not come back, what it made shows.
void runUnix(std::wstring commandLine, const wchar_t* program) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return;
  WaitForSingleObject(info.hProcess, 10000);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
}

// Whether path comes to exist (or to be gone) within a few seconds: a POSIX
// program started under Wine may not be waited for.
bool appears(const std::filesystem::path& path, bool present) {
  for (int waited = 0; waited < 100; ++waited) {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec)) == present) return true;
    Sleep(30);
  }
  return false;
}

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
    WaitForSingleObject(info_.hProcess, 10000);
    killed_ = true;
  }

 private:
  PROCESS_INFORMATION info_;
  bool killed_ = false;
};

}  // namespace

bool plantLink(const std::filesystem::path& target, const std::filesystem::path& link) {
  const DWORD flags = std::filesystem::is_directory(target) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  // Wine's CreateSymbolicLinkW answers TRUE and makes nothing: the link itself is looked for.
  if (CreateSymbolicLinkW(link.wstring().c_str(), target.wstring().c_str(),
                          flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    const DWORD attributes = GetFileAttributesW(link.wstring().c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  }
  const UnixNameOf convert = unixNameOf();
  if (convert == nullptr) return false;
  const std::string from = unixName(convert, target), to = unixName(convert, link.parent_path());
  if (from.empty() || to.empty()) return false;
  const std::string command = "/bin/ln -s \"" + from + "\" \"" + to + "/" + link.filename().string() + "\"";
  runUnix(std::wstring(command.begin(), command.end()), L"Z:\\bin\\ln");
  return appears(link, true);
}

void clearPlanted(const std::filesystem::path& folder) {
  const UnixNameOf convert = unixNameOf();
  const std::string name = convert != nullptr ? unixName(convert, folder) : std::string();
  if (name.empty()) return;
  const std::string command = "/bin/rm -rf \"" + name + "\"";
  runUnix(std::wstring(command.begin(), command.end()), L"Z:\\bin\\rm");
  appears(folder, false);
}

bool linksShowAsLinks() { return unixNameOf() == nullptr; }
bool parentStepIsPhysical() { return false; }

std::unique_ptr<LockChild> LockChild::start(const std::filesystem::path& folder) {
  wchar_t self[MAX_PATH];
  if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return nullptr;
  const std::wstring variable(kHoldLockVariable, kHoldLockVariable + std::char_traits<char>::length(kHoldLockVariable));
  // The child inherits the environment as it is when it starts.
  SetEnvironmentVariableW(variable.c_str(), folder.wstring().c_str());
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const BOOL started =
      CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
  SetEnvironmentVariableW(variable.c_str(), nullptr);
  if (!started) return nullptr;
  auto child = std::make_unique<WindowsChild>(info);
  for (int waited = 0; waited < 400; ++waited) {
    if (std::filesystem::exists(folder / "held")) return child;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

}  // namespace keeptest
