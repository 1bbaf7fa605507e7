// plughost_open_file and plughost_open_bytes, and what every open shares.
#include <climits>
#include <system_error>

#include "archive_sizes.h"
#include "failure.h"
#include "formats.h"
#include "handles.h"
#include "host_text.h"
#include "opening.h"
#include "os_path.h"
#include "plugin_folder.h"

namespace fs = std::filesystem;
using namespace plughost;
using namespace plughost::capi;

namespace plughost::capi {

namespace {

std::string_view lastPart(std::string_view name) {
  const size_t cut = name.find_last_of("/\\");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

plughost_status callFailed(const LoadedPlugin& plugin, const CallError& error, std::string_view call) {
  const std::string words = formats::codeWords(call, error.code, plugin.name);
  return fail(PLUGHOST_FORMAT_ERROR,
              plugin.name + " " + std::string(call) + " " + std::string(failureCodeName(error.code)) + ": " +
                  (words.empty() ? error.detail : words),
              {plugin.name, call, failureCodeName(error.code)});
}

plughost_status publishPicture(Opened& opened, plughost_opened* out) {
  const LoadedPlugin& plugin = opened.offer.handle.owner();
  ImageSummary summary;
  CallError error;
  if (!imageSummary(opened.offer.handle, summary, error)) return callFailed(plugin, error, "GetImageInfo");
  auto picture = std::make_shared<Picture>();
  picture->session = std::move(opened.session);
  picture->content = std::move(opened.content);
  picture->handle = std::move(opened.offer.handle);
  picture->file = std::move(opened.file);
  picture->name = std::move(opened.name);
  picture->frameCount = summary.count;
  picture->indexZero = formats::indexZeroTransparent(plugin.name);
  *out = {PLUGHOST_KIND_PICTURE, HandleTable<Picture>::instance().add<plughost_picture>(std::move(picture)), nullptr};
  return PLUGHOST_OK;
}

plughost_status publishArchive(Opened& opened, plughost_opened* out) {
  auto archive = std::make_shared<Archive>();
  CallError error;
  // Listed once here: some archive plugins serve members only once listed.
  if (!listMembers(opened.offer.handle, archive->members, error))
    return callFailed(opened.offer.handle.owner(), error, "GetFileList");
  archive->memberBound = opened.file.empty() ? opened.content.bytes.size() + opened.content.block.size()
                                             : formats::memberBound(opened.file);
  archive->session = std::move(opened.session);
  archive->content = std::move(opened.content);
  archive->handle = std::move(opened.offer.handle);
  archive->file = std::move(opened.file);
  archive->pluginPath = std::move(opened.pluginPath);
  *out = {PLUGHOST_KIND_ARCHIVE, nullptr, HandleTable<Archive>::instance().add<plughost_archive>(std::move(archive))};
  return PLUGHOST_OK;
}

}  // namespace

std::shared_ptr<Picture> findPicture(const plughost_picture* handle) {
  return HandleTable<Picture>::instance().find(handle);
}
std::shared_ptr<Archive> findArchive(const plughost_archive* handle) {
  return HandleTable<Archive>::instance().find(handle);
}

plughost_status publish(Opened opened, plughost_opened* out) {
  if (opened.offer.handle.plugin().family() == PluginFamily::Image) return publishPicture(opened, out);
  return publishArchive(opened, out);
}

plughost_status refusal(const Session& session, std::string_view name, std::span<const uint8_t> head,
                        const OfferResult& offer) {
  if (!offer.ioError.empty()) return fail(PLUGHOST_UNREADABLE, "cannot be read: " + offer.ioError);
  const auto claimers = claiming(session.plugins, lastPart(name));
  if (claimers.empty() || formats::sharesSuffixOnly(name, head))
    return fail(PLUGHOST_UNSUPPORTED, "not an image or archive we read");
  // As plughost convert reports it: the code of the first plugin that claims the suffix.
  for (const Refusal& r : offer.refusals) {
    if (r.plugin != claimers.front()) continue;
    const std::string code = resultCodeName(r.code);
    const std::string words = formats::codeWords("Open", failureCodeOf(r.code), r.plugin->name);
    return fail(PLUGHOST_FORMAT_ERROR, r.plugin->name + " Open " + code + ": " + words, {r.plugin->name, "Open", code});
  }
  return fail(PLUGHOST_UNSUPPORTED, "not an image or archive we read");
}

std::u16string contentPath(const std::u16string& base, std::string_view name) {
  return offerPath(base, {std::string(lastPart(name))});
}

}  // namespace plughost::capi

namespace {

// The checks plughost makes before it offers a file: a regular file, with a
// path a plugin can take.
plughost_status checkFile(const fs::path& file) {
  std::error_code ec;
  const auto status = fs::status(osPath(file), ec);
  if (ec || !fs::exists(status)) return fail(PLUGHOST_UNREADABLE, "no such file: " + pathToUtf8(file));
  if (fs::is_directory(status)) return fail(PLUGHOST_UNREADABLE, pathToUtf8(file) + " is a folder, not a file");
  if (!fs::is_regular_file(status))
    return fail(PLUGHOST_UNREADABLE, pathToUtf8(file) + " is not a regular file (a FIFO, a device or a socket)");
  const size_t units = pluginPath(fs::absolute(file, ec)).size();
  if (units > kMaxPluginPathUnits)
    return fail(PLUGHOST_PATH_TOO_LONG, "its path has " + std::to_string(units) + " units, more than the " +
                                            std::to_string(kMaxPluginPathUnits) + " a plugin can take");
  return PLUGHOST_OK;
}

plughost_status openFile(const std::shared_ptr<const Session>& session, const fs::path& file, plughost_opened* out) {
  if (const plughost_status status = checkFile(file); status != PLUGHOST_OK) return status;
  Opened opened{session, offerFile(session->plugins, file), {}, fs::absolute(file), {}};
  opened.pluginPath = pluginPath(opened.file);
  opened.name = pathToUtf8(file.filename());
  if (!opened.offer.handle) {
    std::vector<uint8_t> head;
    std::string ignored;
    readHead(file, kHeadBytes, head, ignored);
    return refusal(*session, pathToUtf8(file.filename()), head, opened.offer);
  }
  return publish(std::move(opened), out);
}

plughost_status openBytes(const std::shared_ptr<const Session>& session, const uint8_t* data, size_t size,
                          std::string_view name, plughost_opened* out) {
  if (size > static_cast<size_t>(INT32_MAX))
    return fail(PLUGHOST_TOO_LARGE,
                std::to_string(size) + " bytes, more than the " + std::to_string(INT32_MAX) + " a plugin can be given");
  Opened opened{session, {}, {}, {}, {}};
  opened.content.bytes.assign(data, data + size);
  opened.name = std::string(lastPart(name));
  // Below a plugin's own library file: a file, so no path below it exists.
  opened.pluginPath = contentPath(pluginPath(session->plugins.front().plugin->file()), name);
  opened.offer = offerMemory(session->plugins, opened.pluginPath, opened.content.bytes);
  if (!opened.offer.handle) return refusal(*session, name, opened.content.bytes, opened.offer);
  return publish(std::move(opened), out);
}

}  // namespace

extern "C" {

PLUGHOST_API plughost_status plughost_open_file(plughost_session* session, const char* path, plughost_opened* out) {
  return guarded([&] {
    const auto s = findSession(session);
    if (!s) return fail(PLUGHOST_BAD_HANDLE, "not an open session");
    if (path == nullptr || out == nullptr) return fail(PLUGHOST_NULL_ARGUMENT, "no path or no place for the result");
    return openFile(s, pathFromUtf8(path), out);
  });
}

PLUGHOST_API plughost_status plughost_open_bytes(plughost_session* session, const void* data, size_t size,
                                                 const char* name, plughost_opened* out) {
  return guarded([&] {
    const auto s = findSession(session);
    if (!s) return fail(PLUGHOST_BAD_HANDLE, "not an open session");
    if ((data == nullptr && size != 0) || name == nullptr || out == nullptr)
      return fail(PLUGHOST_NULL_ARGUMENT, "no data, no name or no place for the result");
    return openBytes(s, static_cast<const uint8_t*>(data), size, name, out);
  });
}

}  // extern "C"
