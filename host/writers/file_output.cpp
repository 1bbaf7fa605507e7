/*
 * Writes a whole file, replacing its old content, after creating the folders above it.
 */
#include "file_output.h"

#include <fstream>

namespace plughost::writers {

bool writeFileMakingFolders(const std::filesystem::path& path, const Bytes& bytes, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so a late write failure shows in the check below.
  out.close();
  if (ec || !out) {
    const std::u8string shown = path.u8string();
    error = "cannot write " + std::string(shown.begin(), shown.end()) + (ec ? ": " + ec.message() : "");
    return false;
  }
  return true;
}

}  // namespace plughost::writers
