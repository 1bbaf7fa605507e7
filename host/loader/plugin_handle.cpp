/*
 * Opens files and memory through plugins and makes sure each handle taken is given back through
 * Close. The offer functions pass a path and bytes to tryOpen, which either stores the handle in
 * the result or records the refusal. OpenHandle then carries the handle with plain pointers to its
 * plugin and, for offers, its LoadedPlugin entry. Those pointers own nothing, so the plugin set
 * must stay in place for as long as a handle or a refusal list is in use.
 */
#include "plugin_handle.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <utility>

#include "host_text.h"
#include "os_path.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace plughost {

namespace fs = std::filesystem;

LoadedPlugin describe(std::unique_ptr<Plugin> plugin) {
  LoadedPlugin loaded;
  loaded.name = plugin->name();
  loaded.extensionText = utf16ToUtf8(plugin->extensions());
  std::string_view rest = loaded.extensionText;
  while (!rest.empty()) {
    // "*.PNG;.jpg" is cut at the ';' and gives "png" and then "jpg". With no ';' left, find()
    // gives npos and min() turns that into the rest of the text.
    const size_t end = std::min(rest.find(';'), rest.size());
    std::string ext(rest.substr(0, end));
    for (char& c : ext)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    while (ext.starts_with("*") || ext.starts_with(".")) ext.erase(0, 1);
    if (!ext.empty()) loaded.extensions.push_back(ext);
    // The last entry has no ';' after it, and removing end + 1 units there would run past the end
    // of the view.
    rest.remove_prefix(end == rest.size() ? end : end + 1);
  }
  loaded.plugin = std::move(plugin);
  return loaded;
}

OpenHandle::OpenHandle(const Plugin& plugin, PluginHandle handle, int32_t kind)
    : plugin_(&plugin), handle_(handle), kind_(kind) {}

OpenHandle::OpenHandle(const LoadedPlugin* owner, PluginHandle handle, int32_t kind)
    : plugin_(owner->plugin.get()), owner_(owner), handle_(handle), kind_(kind) {}

// The source's handle becomes null, so its destructor has nothing to close and Close runs once for
// the handle.
OpenHandle::OpenHandle(OpenHandle&& other) noexcept
    : plugin_(other.plugin_),
      owner_(other.owner_),
      handle_(std::exchange(other.handle_, nullptr)),
      kind_(other.kind_) {}

OpenHandle& OpenHandle::operator=(OpenHandle&& other) noexcept {
  if (this != &other) {
    // Must come before plugin_ is replaced: the old handle can only be closed by the plugin that
    // opened it.
    reset();
    plugin_ = other.plugin_;
    owner_ = other.owner_;
    kind_ = other.kind_;
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void OpenHandle::reset() {
  try {
    close();
  } catch (...) {
    // A close that misbehaves (a stack imbalance in a 32-bit build) leaves nothing for us to undo.
  }
}

ResultCode OpenHandle::close() {
  if (handle_ == nullptr) return ResultCode::NoHandle;
  // handle_ is already null when the plugin is called, so if Close throws, the destructor does not
  // close the same handle again.
  return plugin_->close(std::exchange(handle_, nullptr));
}

ResultCode openHandle(const Plugin& plugin, int32_t mode, const std::u16string& path, const uint8_t* data, int32_t size,
                      OpenHandle& handle) {
  // Closed before the new Open call, so handle is also empty when the call fails or throws.
  handle.reset();
  PluginHandle opened = nullptr;
  int32_t kind = -1;
  const ResultCode code = plugin.open(&opened, &kind, mode, asWide(path), data, size);
  // An Ok without a handle is still returned as Ok, so callers have to test handle as well as the
  // code.
  if (code == ResultCode::Ok && opened != nullptr) handle = OpenHandle(plugin, opened, kind);
  return code;
}

bool readHead(const fs::path& file, size_t n, std::vector<uint8_t>& head, std::string& error) {
#ifdef _WIN32
  const fs::path native = osPath(file);  // any length
  std::error_code ec;
  if (!fs::is_regular_file(native, ec)) {
    error = ec ? ec.message() : "not a regular file";
    return false;
  }
  std::ifstream in(native, std::ios::binary);
  if (!in) {
    error = "cannot open the file";
    return false;
  }
  head.assign(n, 0);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(n));
  // A file shorter than n sets the end and fail bits but not the bad bit, so it passes here and
  // gcount() gives its real length.
  if (in.bad()) {
    error = "cannot read the file";
    return false;
  }
  head.resize(static_cast<size_t>(in.gcount()));
  return true;
#else
  // Non-blocking until it is known to be a regular file: a FIFO without a
  // writer would otherwise hold the open.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st;
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    // Taken before the close, which may itself change errno.
    error = std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? "a folder" : "not a regular file";
    ::close(fd);
    return false;
  }
  head.assign(n, 0);
  size_t done = 0;
  // One read may give fewer bytes than asked, so it repeats until n bytes are there or the file
  // ends. A signal that interrupts it only causes another try.
  while (done < n) {
    const ssize_t got = ::read(fd, head.data() + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  ::close(fd);
  head.resize(done);
  return true;
#endif
}

namespace {

// One Open call of a plugin of the set; the handle is kept on Ok, the code
// noted otherwise (an Ok without a handle counts as Failed).
bool tryOpen(const LoadedPlugin& p, int32_t mode, const std::u16string& path, std::span<const uint8_t> data,
             OfferResult& result) {
  static const uint8_t empty[1] = {0};  // no plugin is handed a null buffer
  PluginHandle handle = nullptr;
  int32_t kind = -1;
  const ResultCode code = p.plugin->open(&handle, &kind, mode, asWide(path), data.empty() ? empty : data.data(),
                                         static_cast<int32_t>(data.size()));
  if (code == ResultCode::Ok && handle != nullptr) {
    result.handle = OpenHandle(&p, handle, kind);
    return true;
  }
  result.refusals.push_back({&p, code == ResultCode::Ok ? ResultCode::Failed : code});
  return false;
}

}  // namespace

// When the head cannot be read, no plugin is called: ioError is set, and both the handle and the
// refusals stay empty.
OfferResult offerFile(std::span<const LoadedPlugin> plugins, const fs::path& file) {
  OfferResult result;
  std::vector<uint8_t> head;
  if (!readHead(file, kHeadBytes, head, result.ioError)) return result;
  // Plugins get the absolute plain path, whereas readHead is given file as it came and makes its
  // own system form.
  const std::u16string path = pluginPath(fs::absolute(file));
  for (const auto& p : plugins)
    if (tryOpen(p, static_cast<int32_t>(OpenMode::FromFile), path, head, result)) break;
  return result;
}

OfferResult offerMemory(std::span<const LoadedPlugin> plugins, const std::u16string& path,
                        std::span<const uint8_t> content) {
  OfferResult result;
  // Open takes the size as an int32_t, so a larger size would not survive the cast in tryOpen.
  if (content.size() > static_cast<size_t>(INT32_MAX)) {
    result.ioError = "content too large to offer";
    return result;
  }
  for (const auto& p : plugins)
    if (tryOpen(p, static_cast<int32_t>(OpenMode::FromMemory), path, content, result)) break;
  return result;
}

std::u16string offerPath(const std::u16string& base, const std::vector<std::string>& parts) {
  std::u16string inner;
  for (const auto& part : parts) inner += u"\\" + utf8ToUtf16(part);
  // With a base of 250 units, "dir" and "file.png" add 13 and make 263, over the limit of 259.
  // Only "\file.png" is then added, which gives 259.
  if (base.size() + inner.size() <= kMaxPluginPathUnits || parts.empty()) return base + inner;
  std::u16string last = utf8ToUtf16(parts.back());
  // Cut from the front, because the suffix that plugins go by is at the end.
  if (last.size() > 32) last.erase(0, last.size() - 32);
  return base + u"\\" + last;
}

OfferResult openWith(const LoadedPlugin& plugin, const fs::path& file) {
  OfferResult result;
  std::vector<uint8_t> head;
  if (!readHead(file, kHeadBytes, head, result.ioError)) return result;
  tryOpen(plugin, static_cast<int32_t>(OpenMode::FromFile), pluginPath(fs::absolute(file)), head, result);
  return result;
}

}  // namespace plughost
