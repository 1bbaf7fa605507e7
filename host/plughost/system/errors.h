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

// An error number in words, lower case: "permission denied".
std::string errorWords(int error);
bool isNoSpace(int error);

// "cannot write to out/: permission denied" from a filesystem error.
std::string pathProblem(const char* what, const std::filesystem::path& path, const std::error_code& ec);

}  // namespace plughost
