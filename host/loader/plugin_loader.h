// The host side of the contract: loads a plugin library, finds its entry
// points in either naming form, and calls them with the right convention.
// In 32-bit Windows builds every call checks that the callee removed exactly
// its arguments from the stack (stdcall) and throws StackImbalance otherwise.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "contract_names.h"
#include "orva_exports.h"

enum class NamingForm { Prefixed, Plain };
enum class PluginFamily { Image, Archive };

const char* namingFormName(NamingForm form);

class StackImbalance : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Plugin {
 public:
  // Null, with a reason in error, when the file is no plugin.
  static std::unique_ptr<Plugin> load(const std::filesystem::path& file, std::string& error);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const std::filesystem::path& file() const { return file_; }
  std::string name() const {  // UTF-8 (string() would take the ANSI code page on Windows)
    const std::u8string stem = file_.stem().u8string();
    return std::string(stem.begin(), stem.end());
  }
  NamingForm namingForm() const { return form_; }
  PluginFamily family() const { return getImage_ ? PluginFamily::Image : PluginFamily::Archive; }
  bool hasGetImageInfo() const { return getImageInfo_ != nullptr; }

  ResultCode getPluginInfo(PluginInfo* info) const;
  ResultCode about(int32_t* flagOut, WCHAR* text, void* reserved = nullptr) const;
  ResultCode open(PluginHandle* handleOut, int32_t* kindOut, int32_t mode, const WCHAR* path, const uint8_t* data,
                  int32_t size, void* reserved = nullptr) const;
  ResultCode getImageInfo(PluginHandle handle, ImageInfo* info, int32_t index) const;
  ResultCode getImage(PluginHandle handle, ImageHeader* header, ImageBuffers* buffers, int32_t index) const;
  ResultCode getFileList(PluginHandle handle, ListCounts* counts, HGLOBAL* extraBlock, HGLOBAL* entryBlock) const;
  ResultCode getFile(PluginHandle handle, int32_t mode, int32_t index, HGLOBAL* memberBlock,
                     void* reserved = nullptr) const;
  ResultCode close(PluginHandle handle) const;

  // The texts, read through GetPluginInfo and About.
  std::u16string extensions() const;
  std::u16string aboutText() const;

 private:
  Plugin() = default;
  std::filesystem::path file_;
  void* library_ = nullptr;
  NamingForm form_ = NamingForm::Plain;
  GetPluginInfoFn getPluginInfo_ = nullptr;
  AboutFn about_ = nullptr;
  OpenFn open_ = nullptr;
  GetImageInfoFn getImageInfo_ = nullptr;
  GetImageFn getImage_ = nullptr;
  GetFileListFn getFileList_ = nullptr;
  GetFileFn getFile_ = nullptr;
  CloseFn close_ = nullptr;
};

// The file name a plugin library has on this platform: NAME.so or NAME.dll.
std::string pluginFileName(const std::string& name);
