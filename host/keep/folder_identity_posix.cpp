/*
 * Identifies files and folders by the device and inode of an open descriptor, and climbs from a
 * folder towards the root by opening ".." from each descriptor in turn. Working on descriptors
 * keeps the text of a path out of the answer.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "folder_identity.h"

namespace plughost::keep {

namespace {

constexpr size_t kDeepestChain = 4096;

std::optional<FileIdentity> identityOfOpen(int fd, std::error_code& ec) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return ec = {errno, std::generic_category()}, std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), 0, static_cast<uint64_t>(st.st_ino)};
}

}  // namespace

std::optional<FileIdentity> identityOf(const std::filesystem::path& path, std::error_code& ec) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ec = {errno, std::generic_category()}, std::nullopt;
  const std::optional<FileIdentity> id = identityOfOpen(fd, ec);
  ::close(fd);
  return id;
}

std::error_code folderChain(const std::filesystem::path& folder, std::vector<FileIdentity>& chain) {
  chain.clear();
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {errno, std::generic_category()};
  std::error_code ec;
  // ".." of an open folder is its real parent, however the folder was reached.
  while (chain.size() < kDeepestChain) {
    const std::optional<FileIdentity> id = identityOfOpen(fd, ec);
    // For /a/b on one file system the chain is b, a, / and the second sight of / ends it.
    if (!id || (!chain.empty() && chain.back() == *id)) break;  // the root is its own parent
    chain.push_back(*id);
    // Opened before fd is closed, since ".." is looked up from fd.
    const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    if ((fd = parent) < 0) return chain.empty() ? std::error_code(errno, std::generic_category()) : ec;
  }
  if (fd >= 0) ::close(fd);
  return chain.empty() && !ec ? std::make_error_code(std::errc::io_error) : ec;
}

}  // namespace plughost::keep
