// What every fuzz target shares: the plugin under test, loaded once; a scratch
// folder for the inputs that a plugin reads from a file; and the host's roads
// through both families, each call checked against the contract. A broken
// promise (a code outside the contract, an out argument written on failure, a
// block of the wrong size, a block or file left behind) aborts the run, so that
// the fuzzer reports it like a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "host_text.h"
#include "plugin_handle.h"
#include "plugin_loader.h"

namespace fuzz {

[[noreturn]] void violation(const char* what);
inline void require(bool ok, const char* what) {
  if (!ok) violation(what);
}

// The plugin of that name from the build tree (or from $ORVA_FUZZ_PLUGINS);
// loaded at the first call and kept for the life of the process.
const Plugin& plugin(const char* name);

// A folder of this process's own, removed when the process ends normally.
const std::filesystem::path& scratchDir();
// Writes the bytes to a file of that name in the scratch folder.
std::filesystem::path writeScratch(const std::string& name, const uint8_t* data, size_t size);

// What the roads fetch: the first few images or members and the last one;
// members whose listed size is above the cap are not fetched (a host would
// not either, and the allocation would only measure the machine).
struct Limits {
  int32_t images = 6;
  int32_t members = 6;
  uint64_t memberBytes = 64u << 20;
};

// Open with sentinels in both out arguments: Ok yields a handle and a kind of
// the plugin's family, any other code a contract code and both untouched.
// Empty when the plugin refused. size is clamped to the int32 range.
plughost::OpenHandle open(const Plugin& plugin, int32_t mode, const std::u16string& path, const uint8_t* data,
                          size_t size);

// Writes the input to a scratch file of that name and opens it as a host
// does: mode (FromFile unless told) and the first headBytes as the head.
plughost::OpenHandle openFile(const Plugin& plugin, const std::string& fileName, const uint8_t* data, size_t size,
                              int32_t mode = 0, size_t headBytes = 2048);

// GetImageInfo (where exported) and GetImage of the first images and the
// last, every block checked and freed.
void driveImages(const plughost::OpenHandle& image, const Limits& limits = {});
// GetFileList and GetFile of the first members and the last, every block
// checked and freed; GetFile out of range and, where allowed, before listing.
void driveArchive(const plughost::OpenHandle& archive, const Limits& limits = {});
// Closes the handle, which must answer Ok.
void close(plughost::OpenHandle& handle);

// Live global blocks and open files of the Win32 layer when an input starts,
// compared when it ends (POSIX builds; nothing to compare under Windows).
class ResourceCheck {
 public:
  ResourceCheck();
  ~ResourceCheck();
  ResourceCheck(const ResourceCheck&) = delete;
  ResourceCheck& operator=(const ResourceCheck&) = delete;

 private:
  long blocks_ = 0;
  long files_ = 0;
};

}  // namespace fuzz
