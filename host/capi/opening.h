// Opening through the C interface: a file, bytes or an archive member offered
// to the session's plugins, what a refusal means, and the picture or archive
// object made of the handle a plugin opened.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "objects.h"
#include "offer.h"
#include "plughost.h"

namespace plughost::capi {

std::shared_ptr<const Session> findSession(const plughost_session* handle);
std::shared_ptr<Picture> findPicture(const plughost_picture* handle);
std::shared_ptr<Archive> findArchive(const plughost_archive* handle);

// Where a handle came from, for the object made of it.
struct Opened {
  std::shared_ptr<const Session> session;
  Content content;             // before the handle, which may borrow it
  OpenHandle handle;           // what the offer opened
  std::filesystem::path file;  // empty for content from memory
  std::u16string pluginPath;
  std::string name;  // the file's or member's name, UTF-8
};

// The opened handle as a picture or an archive in *out (the frames counted,
// the members listed).
plughost_status publish(Opened opened, plughost_opened* out);

// Why no plugin took the file or content (an offer not Taken).
plughost_status refusal(const formats::Offer& offer);

// The path content named name is offered under: the name's last part below
// base, a file (offerPath).
std::u16string contentPath(const std::u16string& base, std::string_view name);

}  // namespace plughost::capi
