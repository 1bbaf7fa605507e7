#include "file_bytes.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "errors.h"
#include "paths.h"

namespace plughost::roundtrip {

namespace fs = std::filesystem;

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// A regular file of at most maxBytes opened for reading, and its size; no
// file, with a reason, otherwise.
File openRegular(const fs::path& path, uint64_t maxBytes, uint64_t& size, std::string& error) {
  std::error_code ec;
  // A FIFO or a device would hold the read for ever, or give no end.
  if (!fs::is_regular_file(fs::status(osPath(path), ec))) {
    error = "not a regular file";
    return File(nullptr, std::fclose);
  }
  File file(openFile(path, "rb"), std::fclose);
  if (!file) {
    error = errorWords(errno);
    return file;
  }
  size = fs::file_size(osPath(path), ec);
  if (ec || size > maxBytes) {
    error = ec ? ec.message() : "larger than " + std::to_string(maxBytes) + " bytes";
    file.reset();
  }
  return file;
}

}  // namespace

bool readWholeFile(const fs::path& path, uint64_t maxBytes, Bytes& bytes, std::string& error) {
  uint64_t size = 0;
  const File file = openRegular(path, maxBytes, size, error);
  if (!file) return false;
  bytes.assign(size, 0);
  // The size is read again from what the file gives: it may have changed.
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
  if (got != bytes.size() || std::fgetc(file.get()) != EOF) {
    error = std::ferror(file.get()) ? errorWords(errno) : "the file changed while it was read";
    return false;
  }
  return true;
}

bool readFileHead(const fs::path& path, size_t count, uint64_t maxBytes, Bytes& head, uint64_t& size,
                  std::string& error) {
  const File file = openRegular(path, maxBytes, size, error);
  if (!file) return false;
  head.assign(static_cast<size_t>(std::min<uint64_t>(count, size)), 0);
  if (std::fread(head.data(), 1, head.size(), file.get()) != head.size()) {
    error = std::ferror(file.get()) ? errorWords(errno) : "the file changed while it was read";
    return false;
  }
  return true;
}

}  // namespace plughost::roundtrip
