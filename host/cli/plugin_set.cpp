/*
 * Loads the plugins of a folder and puts files to them until one accepts. PluginSet::discover
 * builds the list; offerFile, offerMemory and openWith then go through tryOpen, which either
 * stores an open handle in the OfferResult or appends a refusal. Handles and refusals point back
 * at LoadedPlugin entries without owning them, so the set must outlive the results. When the
 * content cannot be read or is too large, ioError is set and no plugin is asked.
 */
#include "plugin_set.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host_text.h"
#include "output_files.h"
#include "paths.h"
#include "text_util.h"

namespace plughost {

namespace fs = std::filesystem;

PluginSet PluginSet::discover(const fs::path& dir, std::vector<std::string>& notes) {
  PluginSet set;
  std::vector<fs::path> candidates;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& file = it->path();
    const std::string name = pathText(file.filename());
    // A name built from nothing leaves just the common ending. A file named exactly like that
    // ending has no name of its own and is passed over.
    const std::string suffix = pluginFileName("");
    if (name.size() <= suffix.size() || !name.ends_with(suffix) || name.starts_with("lib")) continue;
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    candidates.push_back(file);
  }
  // Candidates found before the error are still loaded below.
  if (ec) notes.push_back("cannot read the plugins folder " + printable(pathText(dir)) + ": " + ec.message());
  // Directory iteration has no set order. Plugins are asked in list order and the first Ok wins,
  // so sorting keeps that choice the same from run to run.
  std::sort(candidates.begin(), candidates.end());
  for (const fs::path& file : candidates) {
    std::string error;
    auto plugin = Plugin::load(file, error);
    if (!plugin) {
      notes.push_back("skipped " + printable(pathText(file.filename())) + ": " + printable(error));
      continue;
    }
    LoadedPlugin loaded;
    loaded.name = plugin->name();
    loaded.extensionText = utf16ToUtf8(plugin->extensions());
    std::string_view rest = loaded.extensionText;
    while (!rest.empty()) {
      // Without a further ';' find gives npos, and min turns it into the length of the rest.
      // "*.PNG;.jpg" yields "png" and "jpg", while "*.*" is stripped to nothing and dropped.
      const size_t end = std::min(rest.find(';'), rest.size());
      std::string ext = asciiLower(rest.substr(0, end));
      while (ext.starts_with("*") || ext.starts_with(".")) ext.erase(0, 1);
      if (!ext.empty()) loaded.extensions.push_back(ext);
      // Skips the ';' as well, except after the last entry, where end + 1 would reach past the
      // view.
      rest.remove_prefix(end == rest.size() ? end : end + 1);
    }
    loaded.plugin = std::move(plugin);
    set.plugins_.push_back(std::move(loaded));
  }
  return set;
}

// Compares only what follows the last dot: "a.tar.GZ" looks for "gz". A name ending in a dot looks
// for an empty suffix, which discover stores for no plugin.
std::vector<const LoadedPlugin*> PluginSet::claiming(std::string_view fileName) const {
  std::vector<const LoadedPlugin*> out;
  const size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return out;
  const std::string suffix = asciiLower(fileName.substr(dot + 1));
  for (const auto& p : plugins_)
    if (std::find(p.extensions.begin(), p.extensions.end(), suffix) != p.extensions.end()) out.push_back(&p);
  return out;
}

OpenHandle& OpenHandle::operator=(OpenHandle&& other) noexcept {
  if (this != &other) {
    // The handle held so far is closed first. The exchange below then empties other, so its
    // destructor does not close the same handle again.
    reset();
    owner_ = other.owner_;
    kind_ = other.kind_;
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void OpenHandle::reset() {
  if (handle_ != nullptr) {
    // reset runs in the destructor and in the noexcept move assignment, where an escaping
    // exception would end the process.
    try {
      owner_->plugin->close(handle_);
    } catch (...) {
      // A close that misbehaves (a stack imbalance in a 32-bit build) leaves nothing for us to undo.
    }
  }
  handle_ = nullptr;
}

bool readHead(const fs::path& file, size_t n, std::vector<uint8_t>& head, std::string& error) {
  CFile in(file, "rb");
  if (in.get() == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  head.assign(n, 0);
  const size_t done = std::fread(head.data(), 1, n, in.get());
  // A short read is normal for a file below n bytes; only the stream's error flag makes it a
  // failure. An empty file gives true and an empty head.
  if (done < n && std::ferror(in.get())) {
    error = std::strerror(errno);
    return false;
  }
  head.resize(done);
  return true;
}

namespace {

// One Open call; the handle is kept on Ok, the code noted otherwise.
bool tryOpen(const LoadedPlugin& p, int32_t mode, const std::u16string& path, std::span<const uint8_t> data,
             OfferResult& result) {
  // An empty span may hold a null pointer, so the plugin gets the address of a real byte together
  // with size 0.
  static const uint8_t empty[1] = {0};
  PluginHandle handle = nullptr;
  int32_t kind = -1;
  const ResultCode code = p.plugin->open(&handle, &kind, mode, asWide(path), data.empty() ? empty : data.data(),
                                         static_cast<int32_t>(data.size()));
  if (code == ResultCode::Ok && handle != nullptr) {
    result.handle = OpenHandle(&p, handle, kind);
    return true;
  }
  // Ok without a handle leaves nothing to use or close, so it is recorded as Failed.
  result.refusals.push_back({&p, code == ResultCode::Ok ? ResultCode::Failed : code});
  return false;
}

}  // namespace

OfferResult offerFile(const PluginSet& plugins, const fs::path& file) {
  OfferResult result;
  std::vector<uint8_t> head;
  if (!readHead(file, kHeadBytes, head, result.ioError)) return result;
  const std::u16string path = pluginPath(fs::absolute(file));
  for (const auto& p : plugins.plugins())
    if (tryOpen(p, static_cast<int32_t>(OpenMode::FromFile), path, head, result)) break;
  return result;
}

OfferResult offerMemory(const PluginSet& plugins, const std::u16string& path, std::span<const uint8_t> content) {
  OfferResult result;
  // tryOpen passes the size as int32_t, where 2147483648 bytes would turn negative.
  if (content.size() > static_cast<size_t>(INT32_MAX)) {
    result.ioError = "content too large to offer";
    return result;
  }
  for (const auto& p : plugins.plugins())
    if (tryOpen(p, static_cast<int32_t>(OpenMode::FromMemory), path, content, result)) break;
  return result;
}

OfferResult openWith(const LoadedPlugin& plugin, const fs::path& file) {
  OfferResult result;
  std::vector<uint8_t> head;
  if (!readHead(file, kHeadBytes, head, result.ioError)) return result;
  tryOpen(plugin, static_cast<int32_t>(OpenMode::FromFile), pluginPath(fs::absolute(file)), head, result);
  return result;
}

const char* kindName(int32_t kind) {
  switch (kind) {
    case static_cast<int32_t>(ContentKind::SingleImage): return "SingleImage";
    case static_cast<int32_t>(ContentKind::MultiImage): return "MultiImage";
    case static_cast<int32_t>(ContentKind::Archive): return "Archive";
  }
  return "UnknownKind";
}

const char* colourTypeName(int32_t type) {
  switch (type) {
    case static_cast<int32_t>(ColourType::Rgb): return "Rgb";
    case static_cast<int32_t>(ColourType::Indexed): return "Indexed";
    case static_cast<int32_t>(ColourType::Rgba): return "Rgba";
  }
  return "UnknownColourType";
}

}  // namespace plughost
