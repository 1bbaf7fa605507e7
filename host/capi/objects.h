// What the C interface's handles stand for: a session (the plugins of one
// folder) and the pictures and archives opened through it. A picture or an
// archive keeps its session's plugins loaded and the bytes its plugin handle
// may borrow alive, so that each stays usable until its own close.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "family_calls.h"
#include "host_blocks.h"
#include "plugin_handle.h"

namespace plughost::capi {

struct Session {
  std::vector<LoadedPlugin> plugins;
};

// The content a FromMemory handle reads: bytes the caller gave (copied) or a
// member block of an archive. Declared before the handle in the objects
// below, so that it is released after the handle is closed.
struct Content {
  std::vector<uint8_t> bytes;
  HostBlock block;
};

struct Picture {
  std::shared_ptr<const Session> session;
  Content content;
  OpenHandle handle;
  std::filesystem::path file;  // empty when opened from memory
  std::string name;            // the name it was opened under: its ending tells some formats apart
  int32_t frameCount = 0;
  bool indexZero = false;  // index 0 of indexed frames transparent by default

  // Calls on one handle are made one at a time (a plugin handle is not
  // meant for two threads); the last frame asked for is kept.
  std::mutex mutex;
  int32_t frameIndex = -1;
  Frame frame;
};

struct Archive {
  std::shared_ptr<const Session> session;
  Content content;
  OpenHandle handle;
  std::filesystem::path file;  // empty when opened from memory
  std::u16string pluginPath;   // what the archive was offered under
  uint64_t memberBound = 0;    // no member can be larger
  std::vector<MemberInfo> members;

  std::mutex mutex;
};

}  // namespace plughost::capi
