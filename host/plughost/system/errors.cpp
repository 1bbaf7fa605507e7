/*
 * Turns error numbers and std::error_code values into short phrases for messages. pathProblem
 * reduces its error code to one errno-style number through errnoOf, and errorWords puts that
 * number into words, so a Windows code and its POSIX counterpart read alike. The functions keep no
 * state of their own and do not read errno; the caller passes the number in.
 */
#include "errors.h"

#include <cerrno>
#include <cstring>

#include "paths.h"
#include "text_util.h"

namespace plughost {

std::string errorWords(int error) {
  switch (error) {
    case ENOSPC: return "no space left on the device";
#ifdef EDQUOT
    case EDQUOT: return "the disk quota is used up";
#endif
    case EACCES:
    case EPERM: return "permission denied";
    case ENOENT: return "no such file or folder";
    case ENOTDIR: return "a part of the path is not a folder";
    case EROFS: return "the file system is read-only";
    case EEXIST: return "a file of that name exists";
    case ENAMETOOLONG: return "the name is too long";
    case EISDIR: return "it is a folder";
    default: break;
  }
  std::string text = std::strerror(error);
  // Lowers the first letter only, so "Input/output error" becomes "input/output error"; the test
  // keeps index 0 off an empty string.
  if (!text.empty()) text[0] = static_cast<char>(asciiLower(text.substr(0, 1))[0]);
  return text;
}

bool isNoSpace(int error) {
#ifdef EDQUOT
  if (error == EDQUOT) return true;
#endif
  return error == ENOSPC;
}

int errnoOf(const std::error_code& ec) {
  if (!ec) return 0;
  if (ec.category() == std::generic_category()) return ec.value();
  const std::error_condition condition = ec.default_error_condition();
  if (condition.category() == std::generic_category()) return condition.value();
#ifdef _WIN32
  // Codes that the library maps to a generic condition have returned above, so this table catches
  // those it leaves unmapped.
  switch (ec.value()) {
    case 2:  // ERROR_FILE_NOT_FOUND
    case 3:  // ERROR_PATH_NOT_FOUND
      return ENOENT;
    case 5:  // ERROR_ACCESS_DENIED
      return EACCES;
    case 39:   // ERROR_HANDLE_DISK_FULL
    case 112:  // ERROR_DISK_FULL
      return ENOSPC;
    case 80:   // ERROR_FILE_EXISTS
    case 183:  // ERROR_ALREADY_EXISTS
      return EEXIST;
    default: break;
  }
#endif
  return EIO;
}

std::string pathProblem(const char* what, const std::filesystem::path& path, const std::error_code& ec) {
  return std::string(what) + " " + printable(pathText(path)) + ": " + errorWords(errnoOf(ec));
}

}  // namespace plughost
