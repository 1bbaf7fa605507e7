/*
 * Drives a plugin the way a host would and aborts the process at the first broken promise. An
 * input is opened from memory or through a scratch file, the resulting handle goes through the
 * image or the archive road, and close then demands Ok. Out arguments are mostly filled with
 * sentinel values before a call, so a refused call can be shown to have left them alone. The
 * loaded plugin and the scratch folder are process-wide and created on first use. ResourceCheck
 * brackets an input and compares the counts of live blocks and open files.
 */
#include "fuzz_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "contract_checks.h"
#include "win32.h"

#ifndef _WIN32
#include <unistd.h>

#include "winapi_testing.h"
#endif

#ifndef ORVA_FUZZ_PLUGIN_DIR
#error "ORVA_FUZZ_PLUGIN_DIR names the folder of the plugins under test"
#endif

namespace fuzz {

namespace {

void requireCode(ResultCode code, const char* what) { require(isContractCode(code), what); }

// A block the host received: its size as the Win32 layer knows it. Windows
// may round a block up, the POSIX layer keeps the size asked for.
bool blockHolds(HGLOBAL block, uint64_t bytes) {
  // A null block fails even when 0 bytes are expected, so an empty image or member must still
  // arrive as a real block.
  if (block == nullptr) return false;
  const uint64_t size = GlobalSize(block);
#ifdef _WIN32
  return size >= bytes;
#else
  return size == bytes;
#endif
}

void freeBlock(HGLOBAL block) {
  // GlobalFree returns null on success and the handle itself on failure. Null is skipped because
  // an image without a palette has no block to give back.
  if (block != nullptr) require(GlobalFree(block) == nullptr, "GlobalFree refused a block the plugin handed out");
}

// Differs from null on purpose: a slot still holding it was never written, while null means that
// the plugin cleared it.
const HGLOBAL kBlockSentinel = sentinel<HGLOBAL>();

// The indices a road visits: 0 .. first - 1 and the last.
std::vector<int32_t> visits(int32_t count, int32_t first) {
  // With first = 6, a count of 10 gives 0 to 5 and 9, and a count of 6 gives 0 to 5 without
  // repeating the last. A count of zero or below gives nothing.
  std::vector<int32_t> out;
  for (int32_t i = 0; i < count && i < first; ++i) out.push_back(i);
  if (count > first) out.push_back(count - 1);
  return out;
}

// The process id in the folder name keeps fuzzers running side by side from overwriting each
// other's inputs. The destructor takes the error_code form of remove_all, so a failed removal is
// ignored instead of throwing.
struct Scratch {
  std::filesystem::path path;
  Scratch() {
#ifdef _WIN32
    const unsigned long id = GetCurrentProcessId();
#else
    const unsigned long id = static_cast<unsigned long>(getpid());
#endif
    path = std::filesystem::temp_directory_path() / ("orva-fuzz-" + std::to_string(id));
    std::filesystem::create_directories(path);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

void violation(const char* what) {
  std::fprintf(stderr, "contract violation: %s\n", what);
  std::fflush(stderr);
  // abort runs no static destructors, so the scratch folder and the input last written to it stay
  // on disk.
  std::abort();
}

const Plugin& plugin(const char* name) {
  // Kept for the life of the process: unloading a sanitised library while the
  // fuzzer still holds its coverage counters would only confuse the run.
  static Plugin* loaded = nullptr;
  // Only the first call looks at name. Later calls return the plugin already loaded whatever they
  // ask for, so a process can test just one.
  if (loaded == nullptr) {
    const char* folder = std::getenv("ORVA_FUZZ_PLUGINS");
    const std::filesystem::path dir = folder != nullptr && *folder != 0 ? folder : ORVA_FUZZ_PLUGIN_DIR;
    std::string error;
    loaded = Plugin::load(dir / pluginFileName(name), error).release();
    if (loaded == nullptr) {
      std::fprintf(stderr, "cannot load plugin %s from %s: %s\n", name, dir.string().c_str(), error.c_str());
      // A missing plugin ends with exit code 2 and not through violation, which keeps a setup
      // problem apart from a broken contract.
      std::exit(2);
    }
  }
  return *loaded;
}

const std::filesystem::path& scratchDir() {
  static Scratch scratch;
  return scratch.path;
}

std::filesystem::path writeScratch(const std::string& name, const uint8_t* data, size_t size) {
  const auto file = scratchDir() / name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (size != 0) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closed before the test so that an error while flushing the last buffered bytes is noticed too,
  // and so that the plugin finds the complete file.
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", file.string().c_str());
    std::exit(2);
  }
  return file;
}

plughost::OpenHandle open(const Plugin& p, int32_t mode, const std::u16string& path, const uint8_t* data, size_t size) {
  // The contract passes the length as int32, so a larger input is announced as 0x7FFFFFFF bytes
  // and does not turn negative.
  const int32_t length = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(size);
  PluginHandle handle;
  int32_t kind;
  fillSentinel(handle);
  fillSentinel(kind);
  const ResultCode code = p.open(&handle, &kind, mode, asWide(path), data, length);
  requireCode(code, "Open answered a code outside the contract");
  static const bool trace = std::getenv("ORVA_FUZZ_TRACE") != nullptr;  // to see what the seeds reach
  if (trace) std::fprintf(stderr, "Open(mode %d, %zu bytes): %s\n", mode, size, resultCodeName(code));
  if (code != ResultCode::Ok) {
    // Both arguments are checked, since a plugin could store the handle or the kind before it
    // finds out that it must refuse.
    require(isSentinel(handle) && isSentinel(kind), "a failed Open wrote an out argument");
    return {};
  }
  require(handle != nullptr && !isSentinel(handle), "Open answered Ok without a handle");
  if (p.family() == PluginFamily::Archive)
    require(kind == static_cast<int32_t>(ContentKind::Archive), "an archive was not opened as Archive");
  else
    require(
        kind == static_cast<int32_t>(ContentKind::SingleImage) || kind == static_cast<int32_t>(ContentKind::MultiImage),
        "an image file was opened with a kind of neither image form");
  return plughost::OpenHandle(p, handle, kind);
}

plughost::OpenHandle openFile(const Plugin& p, const std::string& fileName, const uint8_t* data, size_t size,
                              int32_t mode, size_t headBytes) {
  const auto file = writeScratch(fileName, data, size);
  const size_t headSize = std::min(size, headBytes);
  // The buffer is freed when this function returns, so a plugin that keeps the head pointer after
  // Open would be reading freed memory. For an empty input the pointer is not null but the length
  // is 0.
  std::unique_ptr<uint8_t[]> head(new uint8_t[headSize]);  // exactly sized, so a read past it is caught
  if (headSize != 0) std::memcpy(head.get(), data, headSize);
  return open(p, mode, pluginPath(file), head.get(), headSize);
}

void driveImages(const plughost::OpenHandle& image, const Limits& limits) {
  const Plugin& p = image.plugin();
  const PluginHandle handle = image.get();
  int32_t count = 1;  // a plugin without GetImageInfo serves one image
  if (p.hasGetImageInfo()) {
    ImageInfo info;
    fillSentinel(info);
    // Index -1 asks about the file as a whole and must succeed on any open handle; the image count
    // used below comes from this answer.
    require(p.getImageInfo(handle, &info, -1) == ResultCode::Ok, "GetImageInfo(-1) failed on an open handle");
    for (uint8_t b : info.reserved) require(b == 0, "GetImageInfo left reserved bytes that are not 0");
    require(plughost::bytesPerPixel(info.colourType, info.bitsPerPixel) != 0,
            "GetImageInfo reported an unknown colour type or depth");
    count = info.imageCount;
    // One struct serves both refusals without being refilled, because the first check already
    // proves that it still holds the sentinel.
    ImageInfo untouched;
    fillSentinel(untouched);
    require(p.getImageInfo(handle, &untouched, -2) == ResultCode::Failed && isSentinel(untouched),
            "GetImageInfo(-2) did not fail cleanly");
    // A negative count is not tried as an index, since -1 would be the valid question about the
    // whole file. visits then yields nothing for it.
    if (count >= 0) {
      require(p.getImageInfo(handle, &untouched, count) == ResultCode::Failed && isSentinel(untouched),
              "GetImageInfo(count) did not fail cleanly");
    }
    ImageHeader header;
    ImageBuffers buffers{kBlockSentinel, kBlockSentinel};
    require(p.getImage(handle, &header, &buffers, -1) == ResultCode::Failed && buffers.palette == kBlockSentinel,
            "GetImage(-1) did not fail cleanly");
  }
  for (int32_t index : visits(count, limits.images)) {
    ImageHeader header;
    fillSentinel(header);
    ImageBuffers buffers{kBlockSentinel, kBlockSentinel};
    const ResultCode code = p.getImage(handle, &header, &buffers, index);
    requireCode(code, "GetImage answered a code outside the contract");
    if (code != ResultCode::Ok) {
      // The header may carry what was read before the refusal; the pixel slot
      // may have been cleared; the palette slot is never written.
      require(buffers.pixels == kBlockSentinel || buffers.pixels == nullptr, "a failed GetImage left a pixel block");
      require(buffers.palette == kBlockSentinel, "a failed GetImage wrote the palette slot");
      continue;
    }
    require(header.width >= 0 && header.height >= 0, "GetImage delivered a negative size");
    const int bytesPerPixel = plughost::bytesPerPixel(header.colourType, header.bitsPerPixel);
    require(bytesPerPixel != 0, "GetImage delivered an unknown colour type or depth");
    // Each factor is widened to 64 bits first, so a huge size cannot wrap into a small product
    // that looks right. A 5 x 3 image at 3 bytes per pixel gives 45.
    const uint64_t expected = static_cast<uint64_t>(header.width) * static_cast<uint64_t>(header.height) *
                              static_cast<uint64_t>(bytesPerPixel);
    require(expected <= 0x7FFFFFFF && header.pixelBytes == static_cast<int32_t>(expected),
            "pixelBytes is not width x height x bytes per pixel");
    require(blockHolds(buffers.pixels, expected), "the pixel block does not hold pixelBytes");
    if (header.colourType == static_cast<int32_t>(ColourType::Indexed)) {
      // The palette block has its full size however few entries are in use; paletteEntries alone
      // tells how many count.
      require(blockHolds(buffers.palette, kPaletteBytes), "an indexed image came without its 1024-byte palette");
      require(header.paletteEntries >= 0 && header.paletteEntries <= 256, "paletteEntries out of range");
    } else {
      require(buffers.palette == nullptr, "an image without palette came with a palette block");
      require(header.paletteEntries == 0, "an image without palette reported palette entries");
    }
    // Freed only after the checks, which still ask for the size of both blocks.
    freeBlock(buffers.pixels);
    freeBlock(buffers.palette);
  }
}

void driveArchive(const plughost::OpenHandle& archive, const Limits& limits) {
  const Plugin& p = archive.plugin();
  const PluginHandle handle = archive.get();
  // Decides which extra calls are made: other archives are asked for a member before the listing,
  // prefixed ones for a member in mode 0 at the end.
  const bool prefixed = p.namingForm() == NamingForm::Prefixed;  // the archive read whole at Open
  if (!prefixed) {
    // The member table is built by the listing: a fetch before it must answer
    // a code and deliver nothing unless it answers Ok.
    HGLOBAL block = kBlockSentinel;
    const ResultCode code = p.getFile(handle, 1, 0, &block);
    requireCode(code, "GetFile before GetFileList answered a code outside the contract");
    if (code == ResultCode::Ok)
      freeBlock(block);
    else
      require(block == kBlockSentinel, "a failed GetFile wrote the member slot");
  }
  ListCounts counts;
  fillSentinel(counts);
  HGLOBAL extra = kBlockSentinel, entries = kBlockSentinel;
  const ResultCode listed = p.getFileList(handle, &counts, &extra, &entries);
  requireCode(listed, "GetFileList answered a code outside the contract");
  if (listed != ResultCode::Ok) {
    require(isSentinel(counts) && extra == kBlockSentinel && entries == kBlockSentinel,
            "a failed GetFileList wrote an out argument");
    return;
  }
  require(counts.memberCount >= 0 && counts.secondCount == 0, "GetFileList reported impossible counts");
  // The size is tested first, so the byte is read only from a block known to hold it.
  require(blockHolds(extra, 1) && *static_cast<const uint8_t*>(extra) == 0, "the extra block is not one 0 byte");
  const uint64_t entryBytes = static_cast<uint64_t>(counts.memberCount) * sizeof(FileEntry);
  if (counts.memberCount > 0) require(blockHolds(entries, entryBytes), "the entry block does not hold every entry");
  // The listed sizes are copied out because the entry block is freed before the members are
  // fetched.
  std::vector<uint64_t> sizes(static_cast<size_t>(counts.memberCount));
  const auto* records = static_cast<const uint8_t*>(entries);
  for (int32_t i = 0; i < counts.memberCount; ++i) {
    FileEntry entry;
    // Copied into a local entry, so the records in the block need no particular alignment.
    std::memcpy(&entry, records + static_cast<size_t>(i) * sizeof(FileEntry), sizeof entry);
    require(entry.index == i, "a FileEntry does not carry its position");
    bool terminated = false;
    for (WCHAR unit : entry.name) terminated = terminated || unit == 0;
    require(terminated, "a member name is not terminated inside its 260 units");
    require(entry.auxText[0] == 0, "auxText is not empty");
    require(entry.firstSize == entry.secondSize && entry.firstSize <= 0xFFFFFFFFu, "the size fields disagree");
    sizes[static_cast<size_t>(i)] = entry.firstSize;
  }
  freeBlock(extra);
  freeBlock(entries);

  for (int32_t index : visits(counts.memberCount, limits.members)) {
    const uint64_t expected = sizes[static_cast<size_t>(index)];
    // A member above the cap is skipped without failing the archive, so its block length is never
    // compared with its listing.
    if (expected > limits.memberBytes) continue;
    HGLOBAL block = kBlockSentinel;
    const ResultCode code = p.getFile(handle, 1, index, &block);
    requireCode(code, "GetFile answered a code outside the contract");
    if (code != ResultCode::Ok) {
      require(block == kBlockSentinel, "a failed GetFile wrote the member slot");
      continue;
    }
    require(blockHolds(block, expected), "a member block is not as long as its listed size");
    freeBlock(block);
  }
  // The nearest indices outside the range on either side. In an empty archive these are 0 and -1,
  // so even member 0 must be refused.
  for (int32_t index : {counts.memberCount, -1}) {
    HGLOBAL block = kBlockSentinel;
    require(p.getFile(handle, 1, index, &block) == ResultCode::NoHandle && block == kBlockSentinel,
            "GetFile out of range did not answer NoHandle cleanly");
  }
  // Asks for member 0 only when there is one, so that the refusal can come from the mode and not
  // from the index.
  if (prefixed && counts.memberCount > 0) {
    HGLOBAL block = kBlockSentinel;
    require(p.getFile(handle, 0, 0, &block) == ResultCode::Unsupported && block == kBlockSentinel,
            "GetFile in mode 0 did not answer Unsupported cleanly");
  }
}

void close(plughost::OpenHandle& handle) {
  require(handle.close() == ResultCode::Ok, "Close of an open handle did not answer Ok");
}

// Must be constructed before the input is opened and destroyed after its handle is closed;
// otherwise whatever the open handle holds would count as left behind.
ResourceCheck::ResourceCheck() {
#ifndef _WIN32
  blocks_ = WinapiLiveGlobalBlocks();
  files_ = WinapiOpenFiles();
#endif
}

ResourceCheck::~ResourceCheck() {
#ifndef _WIN32
  // The counts must be equal, so ending with fewer blocks than at the start fails as well.
  // violation aborts and does not throw, which suits a destructor.
  require(WinapiLiveGlobalBlocks() == blocks_, "a global block was left behind");
  require(WinapiOpenFiles() == files_, "a file was left open");
#endif
}

}  // namespace fuzz
