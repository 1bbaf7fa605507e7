/*
 * Loads a plugin library, resolves its entry points and forwards each call to them through
 * invoke(). Plugin::load tries the prefixed names first and then the plain ones, and accepts a
 * library only if it has the common entry points and those of exactly one family. The Plugin
 * object owns the library, so its function pointers, and handles opened through it, are usable
 * only while it lives. Refused files are reported by a null result and a text, while a call to an
 * absent entry point throws.
 */
#include "plugin_loader.h"

#include <string>

#ifdef _WIN32
#include "win32.h"
#else
#include <dlfcn.h>
#endif

#if defined(_WIN32) && !defined(_WIN64)
extern "C" uint32_t orvaCallStdcall(const void* function, const uint32_t* args, uint32_t count, uint32_t* removedBytes);
#define ORVA_CHECK_STACK 1
#endif

namespace {

void* openLibrary(const std::filesystem::path& file, std::string& error) {
#ifdef _WIN32
  HMODULE module = LoadLibraryW(file.wstring().c_str());
  if (module == nullptr) error = "cannot load library (error " + std::to_string(GetLastError()) + ")";
  return reinterpret_cast<void*>(module);
#else
  // RTLD_NOW makes unresolved functions fail here, with a message, and not in the middle of a
  // later call. RTLD_LOCAL keeps the entry points of one plugin, which have the same names in
  // others, out of symbol lookup for libraries loaded later.
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) error = dlerror();
  return library;
#endif
}

void closeLibrary(void* library) {
#ifdef _WIN32
  FreeLibrary(reinterpret_cast<HMODULE>(library));
#else
  dlclose(library);
#endif
}

void* findSymbol(void* library, const std::string& name) {
#ifdef _WIN32
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name.c_str()));
#else
  return dlsym(library, name.c_str());
#endif
}

template <class Fn>
Fn symbol(void* library, const char* prefix, const char* name) {
  // "Orva" and "Open" give "OrvaOpen"; an empty prefix gives "Open". A name that is not exported
  // gives null.
  return reinterpret_cast<Fn>(findSymbol(library, std::string(prefix) + name));
}

#ifdef ORVA_CHECK_STACK
// Each argument becomes one 4-byte stack slot, so a wider type would be cut. Pointers need their
// own branch, as static_cast cannot turn them into integers.
template <class T>
uint32_t slot(T value) {
  if constexpr (std::is_pointer_v<T>)
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
  else if constexpr (std::is_enum_v<T>)
    return static_cast<uint32_t>(value);
  else
    return static_cast<uint32_t>(value);
}
#endif

// Calls fn with args; under 32-bit Windows through the checking thunk.
template <class Fn, class... Args>
ResultCode invoke(Fn fn, const char* what, int argBytes, Args... args) {
  // Reached for entry points load() does not insist on: GetImageInfo, and those of the family the
  // plugin does not belong to.
  if (fn == nullptr) throw std::logic_error(std::string("plugin has no ") + what);
#ifdef ORVA_CHECK_STACK
  const uint32_t slots[] = {slot(args)...};
  uint32_t removed = 0;
  const uint32_t result = orvaCallStdcall(reinterpret_cast<const void*>(fn), slots, sizeof...(args), &removed);
  // A cdecl callee leaves its arguments for the caller and removes 0 bytes, which is caught here.
  // The callee has run by then, so whatever it did or wrote stays done.
  if (static_cast<int>(removed) != argBytes)
    throw StackImbalance(std::string(what) + " removed " + std::to_string(removed) + " bytes, not " +
                         std::to_string(argBytes));
  return static_cast<ResultCode>(static_cast<int32_t>(result));
#else
  (void)argBytes;
  return fn(args...);
#endif
}

}  // namespace

const char* namingFormName(NamingForm form) { return form == NamingForm::Prefixed ? "prefixed" : "plain"; }

std::string pluginFileName(const std::string& name) {
#ifdef _WIN32
  return name + ".dll";
#else
  return name + ".so";
#endif
}

std::unique_ptr<Plugin> Plugin::load(const std::filesystem::path& file, std::string& error) {
  void* library = openLibrary(file, error);
  if (library == nullptr) return nullptr;
  std::unique_ptr<Plugin> plugin(new Plugin());
  plugin->file_ = file;
  // Set before the checks below, so that a refusal also unloads the library when plugin is
  // destroyed.
  plugin->library_ = library;
  for (NamingForm form : {NamingForm::Prefixed, NamingForm::Plain}) {
    const char* prefix = form == NamingForm::Prefixed ? "Orva" : "";
    auto* open = symbol<OpenFn>(library, prefix, "Open");
    // Open decides the form: once it is found, the other names are looked up with the same prefix,
    // and the two forms are never mixed.
    if (open == nullptr) continue;
    plugin->form_ = form;
    plugin->open_ = open;
    plugin->getPluginInfo_ = symbol<GetPluginInfoFn>(library, prefix, "GetPluginInfo");
    plugin->about_ = symbol<AboutFn>(library, prefix, "About");
    plugin->close_ = symbol<CloseFn>(library, prefix, "Close");
    plugin->getImageInfo_ = symbol<GetImageInfoFn>(library, prefix, "GetImageInfo");
    plugin->getImage_ = symbol<GetImageFn>(library, prefix, "GetImage");
    plugin->getFileList_ = symbol<GetFileListFn>(library, prefix, "GetFileList");
    plugin->getFile_ = symbol<GetFileFn>(library, prefix, "GetFile");
    break;
  }
  const bool image = plugin->getImage_ != nullptr;
  const bool archive = plugin->getFileList_ != nullptr && plugin->getFile_ != nullptr;
  // image == archive refuses both a library with neither family and one with both, which keeps the
  // answer of family() unambiguous. GetImageInfo is not required, so callers ask hasGetImageInfo()
  // first.
  if (!plugin->open_ || !plugin->getPluginInfo_ || !plugin->about_ || !plugin->close_ || image == archive) {
    error = "not a plugin: the entry points are incomplete";
    return nullptr;  // the destructor unloads the library
  }
  return plugin;
}

// Unloading takes the plugin's code away, so open handles must be closed before this runs.
Plugin::~Plugin() {
  if (library_ != nullptr) closeLibrary(library_);
}

ResultCode Plugin::getPluginInfo(PluginInfo* info) const {
  return invoke(getPluginInfo_, "GetPluginInfo", kGetPluginInfoArgBytes, info);
}
ResultCode Plugin::about(int32_t* flagOut, WCHAR* text, void* reserved) const {
  return invoke(about_, "About", kAboutArgBytes, flagOut, text, reserved);
}
ResultCode Plugin::open(PluginHandle* handleOut, int32_t* kindOut, int32_t mode, const WCHAR* path, const uint8_t* data,
                        int32_t size, void* reserved) const {
  return invoke(open_, "Open", kOpenArgBytes, handleOut, kindOut, mode, path, data, size, reserved);
}
ResultCode Plugin::getImageInfo(PluginHandle handle, ImageInfo* info, int32_t index) const {
  return invoke(getImageInfo_, "GetImageInfo", kGetImageInfoArgBytes, handle, info, index);
}
ResultCode Plugin::getImage(PluginHandle handle, ImageHeader* header, ImageBuffers* buffers, int32_t index) const {
  return invoke(getImage_, "GetImage", kGetImageArgBytes, handle, header, buffers, index);
}
ResultCode Plugin::getFileList(PluginHandle handle, ListCounts* counts, HGLOBAL* extraBlock,
                               HGLOBAL* entryBlock) const {
  return invoke(getFileList_, "GetFileList", kGetFileListArgBytes, handle, counts, extraBlock, entryBlock);
}
ResultCode Plugin::getFile(PluginHandle handle, int32_t mode, int32_t index, HGLOBAL* memberBlock,
                           void* reserved) const {
  return invoke(getFile_, "GetFile", kGetFileArgBytes, handle, mode, index, memberBlock, reserved);
}
ResultCode Plugin::close(PluginHandle handle) const { return invoke(close_, "Close", kCloseArgBytes, handle); }

std::u16string Plugin::extensions() const {
  PluginInfo info{};
  // A failure looks the same as an empty text. describe() then finds no extensions, so claiming()
  // never picks the plugin, though offerFile() still tries it.
  if (getPluginInfo(&info) != ResultCode::Ok) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(info.extensions));
}

std::u16string Plugin::aboutText() const {
  // Zeroed first, so a plugin that answers Ok without writing gives an empty text.
  WCHAR text[kAboutUnits] = {};
  int32_t flag = 0;
  if (about(&flag, text) != ResultCode::Ok) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(text));
}
