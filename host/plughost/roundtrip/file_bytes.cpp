#include "file_bytes.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "errors.h"
#include "paths.h"
#include "text_util.h"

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
  File file(openRegularFile(path), std::fclose);  // and not swapped for one meanwhile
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

// The size bytes of an open file; the size is read again from what the file
// gives, as the file may have changed.
bool readAllOf(std::FILE* file, uint64_t size, Bytes& bytes, std::string& error) {
  bytes.assign(size, 0);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  if (got != bytes.size() || std::fgetc(file) != EOF) {
    error = std::ferror(file) ? errorWords(errno) : "the file changed while it was read";
    return false;
  }
  return true;
}

bool readHeadOf(std::FILE* file, uint64_t size, size_t count, Bytes& head, std::string& error) {
  head.assign(static_cast<size_t>(std::min<uint64_t>(count, size)), 0);
  if (std::fread(head.data(), 1, head.size(), file) != head.size()) {
    error = std::ferror(file) ? errorWords(errno) : "the file changed while it was read";
    return false;
  }
  return true;
}

}  // namespace

bool readWholeFile(const fs::path& path, uint64_t maxBytes, Bytes& bytes, std::string& error) {
  uint64_t size = 0;
  const File file = openRegular(path, maxBytes, size, error);
  return file && readAllOf(file.get(), size, bytes, error);
}

bool readFileHead(const fs::path& path, size_t count, uint64_t maxBytes, Bytes& head, uint64_t& size,
                  std::string& error) {
  const File file = openRegular(path, maxBytes, size, error);
  return file && readHeadOf(file.get(), size, count, head, error);
}

namespace {

keep::ConfinedTree openFolder(const fs::path& root) {
  std::error_code ec;
  // Only an existing folder: the tree would make a missing one.
  if (!fs::is_directory(fs::status(osPath(root), ec))) throw FatalError("no such folder: " + printable(pathText(root)));
  std::optional<keep::ConfinedTree> tree = keep::ConfinedTree::open(root, ec);
  if (!tree) throw FatalError(pathProblem("cannot read", root, ec));
  return std::move(*tree);
}

}  // namespace

ConfinedFiles::ConfinedFiles(const fs::path& root) : tree_(openFolder(root)) {}

bool ConfinedFiles::exists(const std::string& path) const {
  // A file whose folder is gone is gone too, as is one whose folder is a
  // link: nothing there is read either way.
  const keep::EntryKind kind = tree_.kind(path);
  return kind != keep::EntryKind::Missing && kind != keep::EntryKind::Unreachable;
}

keep::FileStream ConfinedFiles::open(const std::string& path, uint64_t maxBytes, uint64_t& size,
                                     std::string& error) const {
  std::error_code ec;
  keep::FileStream file = tree_.openRead(path, ec);
  if (!file) {
    const keep::EntryKind kind = tree_.kind(path);
    if (kind == keep::EntryKind::Link)
      error = "a link, which is not followed";
    else if (kind == keep::EntryKind::Unreachable)
      error = "a folder on its way is a link, or missing";
    else
      error = kind == keep::EntryKind::File ? errorWords(errnoOf(ec)) : "not a regular file";
    return file;
  }
  // The size from the open file itself (the system gives no facts of an
  // open file everywhere): its end, then back to its start.
  const int64_t end = std::fseek(file.get(), 0, SEEK_END) == 0 ? filePosition(file.get()) : -1;
  std::rewind(file.get());
  if (end < 0 || static_cast<uint64_t>(end) > maxBytes) {
    error = end < 0 ? "cannot tell its size" : "larger than " + std::to_string(maxBytes) + " bytes";
    return keep::FileStream();
  }
  size = static_cast<uint64_t>(end);
  return file;
}

bool ConfinedFiles::readWhole(const std::string& path, uint64_t maxBytes, Bytes& bytes, std::string& error) const {
  uint64_t size = 0;
  const keep::FileStream file = open(path, maxBytes, size, error);
  return file && readAllOf(file.get(), size, bytes, error);
}

bool ConfinedFiles::readHead(const std::string& path, size_t count, uint64_t maxBytes, Bytes& head, uint64_t& size,
                             std::string& error) const {
  const keep::FileStream file = open(path, maxBytes, size, error);
  return file && readHeadOf(file.get(), size, count, head, error);
}

}  // namespace plughost::roundtrip
