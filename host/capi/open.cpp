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

// Turns a plugin call's error into this thread's last error. The message uses the words known for
// the code, or the error's own detail when there are none. The origin holds only views, which is
// enough because fail copies their text before it returns.
plughost_status callFailed(const LoadedPlugin& plugin, const CallError& error, std::string_view call) {
  const std::string words = formats::codeWords(call, error.code, plugin.name);
  return fail(PLUGHOST_FORMAT_ERROR,
              plugin.name + " " + std::string(call) + " " + std::string(failureCodeName(error.code)) + ": " +
                  (words.empty() ? error.detail : words),
              {plugin.name, call, failureCodeName(error.code)});
}

// Counts the frames first, so that a plugin that fails here leaves nothing in the handle table and
// *out unwritten. The picture is filled completely before it is added, because from then on other
// threads can find it by its handle.
plughost_status publishPicture(Opened& opened, plughost_opened* out) {
  const LoadedPlugin& plugin = opened.handle.owner();
  ImageSummary summary;
  CallError error;
  if (!imageSummary(opened.handle, summary, error)) return callFailed(plugin, error, "GetImageInfo");
  auto picture = std::make_shared<Picture>();
  picture->session = std::move(opened.session);
  // Moving the content keeps its byte buffer at the same address, so a plugin handle that borrows
  // those bytes still points at them afterwards.
  picture->content = std::move(opened.content);
  picture->handle = std::move(opened.handle);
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
  if (!listMembers(opened.handle, archive->members, error))
    return callFailed(opened.handle.owner(), error, "GetFileList");
  // An archive from memory is bounded by the bytes it was opened from, whether they sit in the
  // vector or in the block. This has to come before the moves below, which empty opened.content
  // and opened.file.
  archive->memberBound = opened.file.empty() ? opened.content.bytes.size() + opened.content.block.size()
                                             : formats::memberBound(opened.file);
  archive->session = std::move(opened.session);
  archive->content = std::move(opened.content);
  archive->handle = std::move(opened.handle);
  archive->file = std::move(opened.file);
  archive->pluginPath = std::move(opened.pluginPath);
  *out = {PLUGHOST_KIND_ARCHIVE, nullptr, HandleTable<Archive>::instance().add<plughost_archive>(std::move(archive))};
  return PLUGHOST_OK;
}

}  // namespace

// The shared owner returned keeps the picture alive for the caller's whole call, even if another
// thread closes the handle meanwhile. It is null for a handle that is not open, so callers test it
// first.
std::shared_ptr<Picture> findPicture(const plughost_picture* handle) {
  return HandleTable<Picture>::instance().find(handle);
}
std::shared_ptr<Archive> findArchive(const plughost_archive* handle) {
  return HandleTable<Archive>::instance().find(handle);
}

// Takes opened by value and so owns the plugin handle. If publishing fails, the members are
// destroyed in reverse order: the handle goes before the content it may borrow and before the
// session whose plugins serve it. Any family other than Image is treated as an archive.
plughost_status publish(Opened opened, plughost_opened* out) {
  if (opened.handle.plugin().family() == PluginFamily::Image) return publishPicture(opened, out);
  return publishArchive(opened, out);
}

// Always ends in a failure status. NotImage leaves the switch for the general unsupported answer
// at the end, and so would Taken, which the callers here rule out before calling.
plughost_status refusal(const formats::Offer& offer) {
  switch (offer.outcome) {
    case formats::OfferOutcome::Taken:
    case formats::OfferOutcome::NotImage: break;
    case formats::OfferOutcome::Unreadable: return fail(PLUGHOST_UNREADABLE, "cannot be read: " + offer.ioError);
    case formats::OfferOutcome::TooLong:
      return fail(PLUGHOST_PATH_TOO_LONG, "its path has " + std::to_string(offer.pathUnits) + " units, more than the " +
                                              std::to_string(kMaxPluginPathUnits) + " a plugin can take");
    case formats::OfferOutcome::Refused: {
      // As plughost convert reports it: the code of the first plugin that claims the suffix.
      const std::string& plugin = offer.refuser().name;
      const std::string code = failureCodeName(offer.code());
      const std::string words = formats::codeWords("Open", offer.code(), plugin);
      return fail(PLUGHOST_FORMAT_ERROR, plugin + " Open " + code + (words.empty() ? "" : ": " + words),
                  {plugin, "Open", code});
    }
  }
  return fail(PLUGHOST_UNSUPPORTED, "not an image or archive we read");
}

// Only the last part of the name is used, so a member called "data/x.bin" is offered as "x.bin"
// below base.
std::u16string contentPath(const std::u16string& base, std::string_view name) {
  return offerPath(base, {std::string(formats::baseName(name))});
}

}  // namespace plughost::capi

namespace {

// The check plughost makes before it offers a file: a regular file.
plughost_status checkFile(const fs::path& file) {
  switch (formats::fileKindOf(file)) {
    case formats::FileKind::Regular: break;
    case formats::FileKind::Missing: return fail(PLUGHOST_UNREADABLE, "no such file: " + pathToUtf8(file));
    case formats::FileKind::Folder: return fail(PLUGHOST_UNREADABLE, pathToUtf8(file) + " is a folder, not a file");
    case formats::FileKind::Other:
      return fail(PLUGHOST_UNREADABLE, pathToUtf8(file) + " is not a regular file (a FIFO, a device or a socket)");
  }
  return PLUGHOST_OK;
}

plughost_status openFile(const std::shared_ptr<const Session>& session, const fs::path& file, plughost_opened* out) {
  if (const plughost_status status = checkFile(file); status != PLUGHOST_OK) return status;
  formats::Offer offer = formats::offerFileTo(session->plugins, file);
  if (offer.outcome != formats::OfferOutcome::Taken) return refusal(offer);
  // The path is made absolute so that later reads through the object do not depend on the current
  // directory. The plugin path is derived from this absolute form, so it is set afterwards.
  Opened opened{session, {}, std::move(offer.handle), fs::absolute(file), {}, {}};
  opened.pluginPath = pluginPath(opened.file);
  opened.name = pathToUtf8(file.filename());
  return publish(std::move(opened), out);
}

plughost_status openBytes(const std::shared_ptr<const Session>& session, const uint8_t* data, size_t size,
                          std::string_view name, plughost_opened* out) {
  // Checked before the copy, so that an oversized input costs no memory. The limit is 2147483647
  // bytes; exactly that many still pass.
  if (size > static_cast<size_t>(INT32_MAX))
    return fail(PLUGHOST_TOO_LARGE,
                std::to_string(size) + " bytes, more than the " + std::to_string(INT32_MAX) + " a plugin can be given");
  Opened opened{session, {}, {}, {}, {}, {}};
  // The bytes are copied into opened before the offer, because the handle a plugin opens may
  // borrow them, and the caller's buffer need only last for this call. The copy then travels with
  // the handle into the picture or archive. With size 0, data may be null and the range is simply
  // empty.
  opened.content.bytes.assign(data, data + size);
  opened.name = std::string(formats::baseName(name));
  // Below a plugin's own library file: a file, so no path below it exists.
  opened.pluginPath = contentPath(pluginPath(session->plugins.front().plugin->file()), name);
  formats::Offer offer = formats::offerContentTo(session->plugins, opened.pluginPath, name, opened.content.bytes);
  if (offer.outcome != formats::OfferOutcome::Taken) return refusal(offer);
  opened.handle = std::move(offer.handle);
  return publish(std::move(opened), out);
}

}  // namespace

extern "C" {

PLUGHOST_API plughost_status plughost_open_file(plughost_session* session, const char* path, plughost_opened* out) {
  return guarded([&] {
    // The session is held by a shared owner until the open returns, and the object made from it
    // takes its own share. Closing the session during or after the open therefore does not unload
    // the plugins under it.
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
    // Null data is allowed only together with size 0, which offers empty content to the plugins.
    if ((data == nullptr && size != 0) || name == nullptr || out == nullptr)
      return fail(PLUGHOST_NULL_ARGUMENT, "no data, no name or no place for the result");
    return openBytes(s, static_cast<const uint8_t*>(data), size, name, out);
  });
}

}  // extern "C"
