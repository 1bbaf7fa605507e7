// The measuring machinery every benchmark shares. A workload is one call of a
// plugin (through the loader, as a host makes it) together with the work that
// bounds it: the same output written into a fresh zero-filled block (the
// "fresh" bound, which pays for the block as the plugin must), the same
// output written into a block whose pages are in use already (the "warm"
// bound), and a peer that does the same job, where there is one.
//
// Every timed run starts with cold caches: a buffer larger than the last-level
// cache is read and written in between. The plugin and its bounds run in
// pairs, alternating which goes first; the table quotes the medians of each
// and the median of the per-pair ratios.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_blocks.h"
#include "host_text.h"
#include "plugin_handle.h"
#include "plugin_loader.h"

namespace bench {

using Bytes = std::vector<uint8_t>;

// A timed action; it throws when what it did is not what was expected.
using Action = std::function<void()>;

struct Workload {
  std::string group;   // "palimage GetImage plain": the rows that show growth with size
  std::string size;    // "2048x2048", "64 MiB"
  double scale = 0;    // the size as a number (pixels, bytes, entries), for the growth column
  uint64_t bytes = 0;  // bytes produced, for the throughput
  Action plugin;
  Action fresh;           // the bound the targets are judged against
  Action warm;            // optional
  Action peer;            // optional
  std::string peerName;   // "stb_image", "libdeflate"
  std::string boundName;  // what the fresh bound does, for the notes under the table
  int pairs = 0;          // timed pairs; 0 chooses by size
  // Run once before the timing: checks that the plugin delivers what it should.
  Action verify;
  // Frees what the workload holds (handles, files) after the timing.
  std::shared_ptr<void> keep;
};

// Registers a workload, made only when its benchmark runs (so a filter skips
// the cost of writing its input). The table keeps the order of registration.
void add(const std::string& group, const std::string& size, std::function<Workload()> make);

// A plugin of this tree, loaded once. Throws when it cannot be loaded.
const Plugin& plugin(const std::string& name);

// A folder under the system's temporary folder, removed at exit.
const std::filesystem::path& scratchDir();
std::filesystem::path writeScratch(const std::string& name, const Bytes& bytes);

void fail(const std::string& what);
inline void expect(bool ok, const char* what) {
  if (!ok) fail(what);
}

// The block a plugin handed out, freed when it goes out of scope.
using Block = HostBlock;

// GlobalAlloc(GMEM_ZEROINIT) of n bytes, as a plugin gets its blocks; freed
// with GlobalFree at the end of the scope.
Block freshBlock(size_t n);
uint8_t* bytesOf(const Block& block);

// A buffer whose pages are in use, for the warm bound.
class WarmBuffer {
 public:
  explicit WarmBuffer(size_t n);
  uint8_t* data() { return bytes_.get(); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_;
};

// Pseudo-random bytes, the same for the same seed.
Bytes noise(size_t n, uint32_t seed);

// Opens a file of the plugin's format; closes it at the end of its life.
// plugin and handle are the plain view of open for the timed calls.
struct Handle {
  const Plugin* plugin = nullptr;
  PluginHandle handle = nullptr;
  Bytes data;  // the bytes a FromMemory handle borrows; declared before open, so it outlives it
  std::u16string path;
  plughost::OpenHandle open;
};
// FromMemory with data (kept in the handle; palimage and dibimage borrow it).
std::shared_ptr<Handle> openMemory(const Plugin& p, const std::string& path, Bytes data);
// FromFile with the first 2048 bytes of the file as the head.
std::shared_ptr<Handle> openFile(const Plugin& p, const std::filesystem::path& file);

std::string pixelsLabel(int width, int height);
std::string mibLabel(uint64_t bytes);

}  // namespace bench
