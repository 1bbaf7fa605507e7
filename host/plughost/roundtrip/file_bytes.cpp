#include "file_bytes.h"

#include <cerrno>
#include <memory>

#include "errors.h"
#include "paths.h"

namespace plughost::roundtrip {

namespace fs = std::filesystem;

bool readWholeFile(const fs::path& path, uint64_t maxBytes, Bytes& bytes, std::string& error) {
  std::error_code ec;
  // A FIFO or a device would hold the read for ever, or give no end.
  if (!fs::is_regular_file(fs::status(osPath(path), ec))) {
    error = "not a regular file";
    return false;
  }
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openFile(path, "rb"), std::fclose);
  if (!file) {
    error = errorWords(errno);
    return false;
  }
  const uint64_t size = fs::file_size(osPath(path), ec);
  if (ec || size > maxBytes) {
    error = ec ? ec.message() : "larger than " + std::to_string(maxBytes) + " bytes";
    return false;
  }
  bytes.assign(size, 0);
  // The size is read again from what the file gives: it may have changed.
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
  if (got != bytes.size() || std::fgetc(file.get()) != EOF) {
    error = std::ferror(file.get()) ? errorWords(errno) : "the file changed while it was read";
    return false;
  }
  return true;
}

}  // namespace plughost::roundtrip
