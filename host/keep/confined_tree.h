// Every file operation plughost makes in an output folder, by a relative
// path below an open handle of that folder, never through a link: each
// component is opened from the one before it and refused when it is a
// symbolic link, a junction or another reparse point, so that a folder
// replaced by a link to somewhere else leads nowhere. Only the root's own
// path, which the user chose, is resolved as the system does.
//
// Paths are UTF-8, '/'-separated and plain (plain_path.h); any other is
// refused with std::errc::invalid_argument, whoever gives it. Calls are
// thread-safe: the tree holds nothing but the root's handle.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "file_identity.h"
#include "file_stream.h"

namespace plughost::keep {

enum class EntryKind {
  Missing,      // no such name
  File,         // a regular file
  Folder,       // a real folder
  Link,         // a symbolic link, a junction or another reparse point: never entered
  Other,        // a device, a FIFO, a socket
  Unreachable,  // a component on the way is a link, a file or missing
};

struct TreeEntry {
  std::string name;  // UTF-8 (on POSIX: the bytes as they are)
  EntryKind kind = EntryKind::Other;
};

class ConfinedTree {
 public:
  // The folder at root, made with its parents when missing.
  static std::optional<ConfinedTree> open(const std::filesystem::path& root, std::error_code& ec);
  ConfinedTree(ConfinedTree&&) noexcept;
  ConfinedTree& operator=(ConfinedTree&&) noexcept;
  ~ConfinedTree();

  // Every folder of path that is missing, made; one that is a link or a file is an error.
  std::error_code makeFolders(std::string_view path) const;
  // A new file (it must not exist yet) for writing; its folder must exist.
  FileStream createFile(std::string_view path, std::error_code& ec) const;
  // A regular file for reading; a FIFO or a device is refused without waiting on it.
  FileStream openRead(std::string_view path, std::error_code& ec) const;
  // A regular file for reading and appending ("a+b" at its end), made when
  // missing: the journal and the lock file. One with other hard links is
  // refused, as writing to it would change a file elsewhere.
  FileStream openUpdate(std::string_view path, std::error_code& ec) const;

  // from moved to to, which must not exist (EEXIST otherwise): a hard link
  // and the old name removed, or a rename that never replaces where the file
  // system has no hard links. The file keeps its identity.
  std::error_code moveNoReplace(std::string_view from, std::string_view to) const;
  // A second name to for the file at from, which keeps its own (EEXIST when
  // to exists): the file is then at both until from is removed.
  // std::errc::not_supported where the file system or the system has no hard
  // links: the caller moves the file instead.
  std::error_code linkNoReplace(std::string_view from, std::string_view to) const;
  // from moved over to (a file plughost wrote), replacing it or a link there.
  std::error_code moveReplace(std::string_view from, std::string_view to) const;
  // A file or a link (the link itself); a folder is refused.
  std::error_code removeFile(std::string_view path) const;
  // A file, a link, or a folder with everything in it, links removed and never
  // followed; a missing path is no error. What cannot be removed stays.
  std::error_code removeTree(std::string_view path) const;
  // The entries of a folder ("" for the root), in no particular order.
  std::error_code list(std::string_view path, std::vector<TreeEntry>& entries) const;

  EntryKind kind(std::string_view path) const;
  // A regular file's identity and size; none for anything else.
  std::optional<FileFacts> facts(std::string_view path) const;
  // How many names a regular file has; none for anything else, or where the
  // system does not tell (Windows).
  std::optional<uint64_t> links(std::string_view path) const;

  struct Root;  // the open root folder, one per system

 private:
  explicit ConfinedTree(std::unique_ptr<Root> root);
  std::unique_ptr<Root> root_;
};

}  // namespace plughost::keep
