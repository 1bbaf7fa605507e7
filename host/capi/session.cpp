// Sessions, and the calls about the library itself.
#include <cstdlib>

#include "failure.h"
#include "handles.h"
#include "host_text.h"
#include "library_file.h"
#include "objects.h"
#include "plugin_folder.h"

namespace fs = std::filesystem;
using namespace plughost;
using namespace plughost::capi;

namespace {

// The one table of open sessions, shared by all threads.
auto& sessions() { return HandleTable<Session>::instance(); }

// A null folder means the plugins that belong to this library's own location; any other text, even
// an empty one, is taken as a path. *out is written only on success.
plughost_status openSession(const char* folderText, plughost_session** out) {
  fs::path folder;
  if (folderText != nullptr) {
    folder = pathFromUtf8(folderText);
  } else {
    const fs::path self = libraryFile();
    if (self.empty()) return fail(PLUGHOST_NO_PLUGINS, "the library cannot tell the folder it was loaded from");
    folder = pluginFolderFor(self.parent_path());
  }
  auto session = std::make_shared<Session>();
  std::vector<std::string> notes;
  if (!loadPluginFolder(folder, session->plugins, notes))
    return fail(PLUGHOST_NO_PLUGINS, notes.empty() ? "cannot read the plugins folder" : notes.front());
  // An open session thus has at least one plugin. Opening from bytes relies on this when it takes
  // the first plugin's file without a test.
  if (session->plugins.empty())
    return fail(PLUGHOST_NO_PLUGINS,
                "no plugin in " + pathToUtf8(folder) + (notes.empty() ? "" : "; " + notes.front()));
  *out = sessions().add<plughost_session>(std::move(session));
  return PLUGHOST_OK;
}

}  // namespace

namespace plughost::capi {

// Handed out as const: the plugin list is filled before the session enters the table and not
// changed afterwards, so calls on several threads read it without a lock.
std::shared_ptr<const Session> findSession(const plughost_session* handle) { return sessions().find(handle); }

}  // namespace plughost::capi

extern "C" {

PLUGHOST_API int32_t plughost_api_version(void) { return PLUGHOST_API_VERSION; }

PLUGHOST_API const char* plughost_version(void) { return PLUGHOST_VERSION_STRING; }

// Returns fixed text that the caller must not free. A number outside the list, which a C caller
// can pass, gives "Unknown".
PLUGHOST_API const char* plughost_status_name(plughost_status status) {
  switch (status) {
    case PLUGHOST_OK: return "Ok";
    case PLUGHOST_NULL_ARGUMENT: return "NullArgument";
    case PLUGHOST_BAD_HANDLE: return "BadHandle";
    case PLUGHOST_OUT_OF_RANGE: return "OutOfRange";
    case PLUGHOST_BUFFER_TOO_SMALL: return "BufferTooSmall";
    case PLUGHOST_NO_PLUGINS: return "NoPlugins";
    case PLUGHOST_UNREADABLE: return "Unreadable";
    case PLUGHOST_PATH_TOO_LONG: return "PathTooLong";
    case PLUGHOST_UNSUPPORTED: return "Unsupported";
    case PLUGHOST_FORMAT_ERROR: return "FormatError";
    case PLUGHOST_NOT_A_PICTURE: return "NotAPicture";
    case PLUGHOST_TOO_LARGE: return "TooLarge";
    case PLUGHOST_RUNS_PAST_END: return "RunsPastEnd";
    case PLUGHOST_OUT_OF_MEMORY: return "OutOfMemory";
    case PLUGHOST_INTERNAL_ERROR: return "InternalError";
    case PLUGHOST_REFUSED: return "Refused";
    case PLUGHOST_NOT_FOUND: return "NotFound";
  }
  return "Unknown";
}

// Frees with this library's own C runtime, which on Windows may have a different heap from the
// caller's. Null is accepted and does nothing.
PLUGHOST_API void plughost_free(void* buffer) { std::free(buffer); }

PLUGHOST_API plughost_status plughost_session_open(const char* plugin_folder, plughost_session** out) {
  return guarded([&] {
    if (out == nullptr) return fail(PLUGHOST_NULL_ARGUMENT, "no place for the session");
    return openSession(plugin_folder, out);
  });
}

PLUGHOST_API plughost_status plughost_session_close(plughost_session* session) {
  return guarded([&] {
    // Closing only drops the table's share. Pictures and archives opened through the session hold
    // their own, so the plugins stay loaded until the last of them is gone.
    if (!sessions().remove(session)) return fail(PLUGHOST_BAD_HANDLE, "not an open session");
    return PLUGHOST_OK;
  });
}

PLUGHOST_API plughost_status plughost_session_plugin_count(plughost_session* session, int32_t* count) {
  return guarded([&] {
    const auto s = findSession(session);
    if (!s) return fail(PLUGHOST_BAD_HANDLE, "not an open session");
    if (count == nullptr) return fail(PLUGHOST_NULL_ARGUMENT, "no place for the count");
    *count = static_cast<int32_t>(s->plugins.size());
    return PLUGHOST_OK;
  });
}

// The name handed out points into the session's own string and is not copied. It stays valid while
// the session lives, so the caller must not free it, nor use it once the session and everything
// opened through it are closed.
PLUGHOST_API plughost_status plughost_session_plugin_name(plughost_session* session, int32_t index, const char** name) {
  return guarded([&] {
    const auto s = findSession(session);
    if (!s) return fail(PLUGHOST_BAD_HANDLE, "not an open session");
    if (name == nullptr) return fail(PLUGHOST_NULL_ARGUMENT, "no place for the name");
    // The negative test comes before the cast to an unsigned size. With 3 plugins, 0 to 2 are
    // accepted.
    if (index < 0 || static_cast<size_t>(index) >= s->plugins.size())
      return fail(PLUGHOST_OUT_OF_RANGE,
                  "plugin " + std::to_string(index) + " of " + std::to_string(s->plugins.size()));
    *name = s->plugins[static_cast<size_t>(index)].name.c_str();
    return PLUGHOST_OK;
  });
}

}  // extern "C"
