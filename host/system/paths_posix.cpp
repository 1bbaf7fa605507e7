// Opening and listing on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "folders.h"
#include "paths.h"

namespace plughost {

std::FILE* openFile(const std::filesystem::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::FILE* openRegularFile(const std::filesystem::path& path) {
  // Non-blocking until it is known to be a regular file: a FIFO without a
  // writer would otherwise hold the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  // The flags are read first, so that clearing O_NONBLOCK below leaves the other status flags as
  // they were.
  const int flags = ::fcntl(fd, F_GETFL);
  int error = 0;
  if (::fstat(fd, &st) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    error = errno;
  else if (!S_ISREG(st.st_mode))
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  // From here the stream owns the descriptor, and closing the stream closes it too.
  std::FILE* file = error == 0 ? ::fdopen(fd, "rb") : nullptr;
  if (file == nullptr) {
    if (error == 0) error = errno;
    ::close(fd);
    // Set after close, which may change errno itself; the caller sees why the open was refused.
    errno = error;
  }
  return file;
}

std::filesystem::file_time_type lastWriteTime(const std::filesystem::path& path, std::error_code& ec) {
  return std::filesystem::last_write_time(path, ec);
}

int64_t filePosition(std::FILE* file) { return static_cast<int64_t>(::ftello(file)); }

std::error_code listFolder(const std::filesystem::path& folder, std::vector<FolderEntry>& entries) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A failed open or step ends the loop through ec; entries found before it stay in the list.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    // Does not follow a link, so a link to a folder becomes Other and only one to a regular file
    // counts as File. A failure here goes to typeError and does not end the listing.
    const fs::file_status own = it->symlink_status(typeError);
    EntryType type = EntryType::Other;
    if (fs::is_directory(own)) {
      type = EntryType::Folder;
    } else if (fs::is_regular_file(own) || (fs::is_symlink(own) && it->is_regular_file(typeError))) {
      type = EntryType::File;
    }
    entries.push_back({it->path(), type});
  }
  return ec;
}

}  // namespace plughost
