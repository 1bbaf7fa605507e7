// Exit codes users can script against, and problems said in words.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace plughost {

inline constexpr int kExitOk = 0;             // everything done
inline constexpr int kExitFailed = 1;         // some files, members or frames failed
inline constexpr int kExitUsage = 2;          // the command line is wrong
inline constexpr int kExitFatal = 3;          // the output cannot be written, no space left, an input is missing
inline constexpr int kExitInterrupted = 130;  // stopped by SIGINT or SIGTERM

// A problem that ends the run: its message is one plain line for people,
// printed after "plughost: ".
class FatalError : public std::runtime_error {
 public:
  explicit FatalError(const std::string& message) : std::runtime_error(message) {}
};
// The same for what the command line asks that cannot be done (exit 2).
class UsageError : public FatalError {
 public:
  explicit UsageError(const std::string& message) : FatalError(message) {}
};

// An error number in words, lower case: "permission denied".
std::string errorWords(int error);
bool isNoSpace(int error);
// The errno-style number of an error of either category (a Windows error
// code as the errno that means the same; EIO when none does).
int errnoOf(const std::error_code& ec);

// "cannot write to out/: permission denied" from a filesystem error.
std::string pathProblem(const char* what, const std::filesystem::path& path, const std::error_code& ec);

}  // namespace plughost
