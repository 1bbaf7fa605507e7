// The bounds of the archive workloads: reading bytes of a file through the
// same Win32 layer the plugins use, into a fresh block or a warm buffer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "harness.h"
#include "win32.h"

namespace bench {

// A file opened for reading as the plugins open theirs; closed at the end.
class ReadFileHandle {
 public:
  explicit ReadFileHandle(const std::u16string& path);
  ~ReadFileHandle();
  ReadFileHandle(const ReadFileHandle&) = delete;
  ReadFileHandle& operator=(const ReadFileHandle&) = delete;
  HANDLE get() const { return handle_; }
  // Positions the file and reads exactly length bytes into out.
  void readAt(uint32_t offset, uint8_t* out, uint32_t length) const;
  uint32_t size() const;

 private:
  HANDLE handle_;
};

}  // namespace bench
