// The owner of a FindFirstFileExW search handle (Windows only), shared by
// every folder listing of the host.
#pragma once

#include "win32.h"

namespace plughost {

// A search handle, closed at the end of its scope.
class FindSearch {
 public:
  explicit FindSearch(HANDLE handle) : handle_(handle) {}
  ~FindSearch() {
    if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
  }
  FindSearch(const FindSearch&) = delete;
  FindSearch& operator=(const FindSearch&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace plughost
