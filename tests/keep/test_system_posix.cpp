/*
 * Plants symbolic links directly and runs this test binary again as a lock holder. The child gets
 * a copied environment with the folder added, so the parent's own stays unchanged, and the file
 * "held" signals that it has the lock.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "test_system.h"

extern char** environ;

namespace keeptest {

bool plantLink(const std::filesystem::path& target, const std::filesystem::path& link) {
  return ::symlink(target.c_str(), link.c_str()) == 0;
}

void clearPlanted(const std::filesystem::path&) {}  // TempDir removes links as links here

bool linksShowAsLinks() { return true; }
bool parentStepIsPhysical() { return true; }

namespace {

class PosixChild : public LockChild {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}
  ~PosixChild() override { kill(); }
  long pid() const override { return pid_; }
  void kill() override {
    // After the first kill pid_ is -1, and signalling -1 would reach every process this user may
    // signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

}  // namespace

std::unique_ptr<LockChild> LockChild::start(const std::filesystem::path& folder) {
  std::vector<std::string> variables;
  for (char** v = environ; *v != nullptr; ++v) variables.emplace_back(*v);
  variables.push_back(std::string(kHoldLockVariable) + "=" + folder.string());
  // Holds pointers into variables, so that vector must be complete first: growing it later could
  // move the strings.
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char* argv[] = {self, nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()) != 0) return nullptr;
  auto child = std::make_unique<PosixChild>(pid);
  // About 10 seconds in all (200 * 50 ms); after that child's destructor kills and reaps the
  // process.
  for (int waited = 0; waited < 200; ++waited) {
    if (std::filesystem::exists(folder / "held")) return child;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

}  // namespace keeptest
