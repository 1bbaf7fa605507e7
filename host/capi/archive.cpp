// Archives: their members listed, read, and opened as pictures.
#include <cstdlib>
#include <cstring>

#include "failure.h"
#include "formats.h"
#include "handles.h"
#include "opening.h"

using namespace plughost;
using namespace plughost::capi;

namespace {

// A member's size can fail twice, once as listed and once as handed over, and call names the
// plugin call that gave it. RunsPastEnd keeps a status of its own and everything else becomes
// PLUGHOST_TOO_LARGE, so test for SizeFault::None before coming here: a check without a fault
// would be reported as too large.
plughost_status sizeFault(const formats::SizeCheck& check, const MemberInfo& member, std::string_view call,
                          const std::string& plugin) {
  const plughost_status status =
      check.fault == formats::SizeFault::RunsPastEnd ? PLUGHOST_RUNS_PAST_END : PLUGHOST_TOO_LARGE;
  return fail(status, "member " + member.name + ": " + check.detail,
              {plugin, call, failureCodeName(formats::sizeFaultCode(check.fault))});
}

// The member's block, fetched once its listed size and then its handed size
// are known to be possible (the archive's mutex held by the caller).
plughost_status fetchChecked(Archive& archive, int32_t index, HostBlock& block) {
  // The index is the position in members, so an archive of 3 takes 0 to 2. Nothing is asked of the
  // plugin before this holds.
  if (index < 0 || static_cast<size_t>(index) >= archive.members.size())
    return fail(PLUGHOST_OUT_OF_RANGE,
                "member " + std::to_string(index) + " of an archive of " + std::to_string(archive.members.size()));
  const MemberInfo& member = archive.members[static_cast<size_t>(index)];
  const std::string& plugin = archive.handle.owner().name;
  // The listed size is tested before GetFile, so that a member with an impossible size is refused
  // without being unpacked.
  if (const auto listed = formats::checkListedSize(member.size, archive.memberBound);
      listed.fault != formats::SizeFault::None)
    return sizeFault(listed, member, "GetFileList", plugin);
  CallError error;
  // The plugin is asked with the number kept in member.index, not with the position the caller
  // gave.
  if (!fetchMember(archive.handle, member.index, block, error)) {
    // When there are no words for the plugin's code, the detail of the failed call takes their
    // place in the message.
    const std::string words = formats::codeWords("GetFile", error.code, plugin);
    return fail(PLUGHOST_FORMAT_ERROR,
                "member " + member.name + ": " + plugin + " GetFile " + std::string(failureCodeName(error.code)) +
                    ": " + (words.empty() ? error.detail : words),
                {plugin, "GetFile", failureCodeName(error.code)});
  }
  // The block may differ in size from what the list said, so the real size is held to the same
  // bound again.
  if (const auto handed = formats::checkHandedSize(block.size(), archive.memberBound);
      handed.fault != formats::SizeFault::None)
    return sizeFault(handed, member, "GetFile", plugin);
  return PLUGHOST_OK;
}

// Every call on an archive except close comes through here. The shared pointer keeps the archive
// alive while fn runs, even if another thread closes the handle meanwhile. The lock is declared
// after it and so is released first, before the last reference can go and take the mutex with it.
template <class F>
plughost_status withArchive(plughost_archive* handle, F&& fn) {
  return guarded([&] {
    const auto archive = findArchive(handle);
    if (!archive) return fail(PLUGHOST_BAD_HANDLE, "not an open archive");
    std::lock_guard lock(archive->mutex);
    return fn(archive);
  });
}

// The member is fetched straight into opened.content, offered to the session's plugins as bytes,
// and published as a picture only when an image plugin takes it. The caller holds the archive's
// mutex.
plughost_status openMember(const std::shared_ptr<Archive>& archive, int32_t index, plughost_picture** out) {
  Opened opened{archive->session, {}, {}, {}, {}, {}};
  if (const plughost_status status = fetchChecked(*archive, index, opened.content.block); status != PLUGHOST_OK)
    return status;
  const std::string& name = archive->members[static_cast<size_t>(index)].name;
  opened.pluginPath = contentPath(archive->pluginPath, name);
  opened.name = name;
  formats::Offer offer =
      formats::offerContentTo(archive->session->plugins, opened.pluginPath, name, opened.content.block.bytes());
  if (offer.outcome != formats::OfferOutcome::Taken) return refusal(offer);
  opened.handle = std::move(offer.handle);
  // A plugin of another family may take the bytes too. Returning here drops opened, and the handle
  // just made with it.
  if (opened.handle.plugin().family() != PluginFamily::Image)
    return fail(PLUGHOST_NOT_A_PICTURE, "member " + name + " is an archive itself",
                {opened.handle.owner().name, "Open", ""});
  plughost_opened picture{};
  // The result goes to a local first, so that the caller's pointer stays untouched when publishing
  // fails.
  const plughost_status status = publish(std::move(opened), &picture);
  if (status == PLUGHOST_OK) *out = picture.picture;
  return status;
}

// Names equal but for the separator: '/' and '\\' are one.
bool sameName(std::string_view a, std::string_view b) {
  // The loop below reads b up to the length of a, so unequal lengths must leave first. Case
  // counts: tiles\a.spr equals tiles/a.spr, but not Tiles/a.spr.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] == '\\' ? '/' : a[i], y = b[i] == '\\' ? '/' : b[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

extern "C" {

PLUGHOST_API plughost_status plughost_archive_close(plughost_archive* archive) {
  return guarded([&] {
    // Only the table's reference goes here, without the archive's mutex. A call already running in
    // withArchive holds its own and finishes normally.
    if (!HandleTable<Archive>::instance().remove(archive)) return fail(PLUGHOST_BAD_HANDLE, "not an open archive");
    return PLUGHOST_OK;
  });
}

PLUGHOST_API plughost_status plughost_archive_member_count(plughost_archive* archive, int32_t* count) {
  return withArchive(archive, [&](const std::shared_ptr<Archive>& a) {
    if (count == nullptr) return fail(PLUGHOST_NULL_ARGUMENT, "no place for the count");
    *count = static_cast<int32_t>(a->members.size());
    return PLUGHOST_OK;
  });
}

PLUGHOST_API plughost_status plughost_archive_member(plughost_archive* archive, int32_t index, plughost_member* out) {
  return withArchive(archive, [&](const std::shared_ptr<Archive>& a) {
    if (out == nullptr) return fail(PLUGHOST_NULL_ARGUMENT, "no place for the member");
    if (index < 0 || static_cast<size_t>(index) >= a->members.size())
      return fail(PLUGHOST_OUT_OF_RANGE,
                  "member " + std::to_string(index) + " of an archive of " + std::to_string(a->members.size()));
    // The name handed out points into the archive's own string, so the caller must copy it if it
    // is needed after the archive is closed.
    const MemberInfo& m = a->members[static_cast<size_t>(index)];
    *out = {m.index, m.size, m.name.c_str()};
    return PLUGHOST_OK;
  });
}

PLUGHOST_API plughost_status plughost_archive_find(plughost_archive* archive, const char* name, int32_t* index) {
  return withArchive(archive, [&](const std::shared_ptr<Archive>& a) {
    if (name == nullptr || index == nullptr) return fail(PLUGHOST_NULL_ARGUMENT, "no name or no place for the index");
    // Members are tried in list order, so the first of two equal names wins. The result is the
    // position that the other calls take as index.
    for (size_t k = 0; k < a->members.size(); ++k)
      if (sameName(a->members[k].name, name)) {
        *index = static_cast<int32_t>(k);
        return PLUGHOST_OK;
      }
    return fail(PLUGHOST_NOT_FOUND, std::string("no member named ") + name);
  });
}

PLUGHOST_API plughost_status plughost_archive_read(plughost_archive* archive, int32_t index, void** data,
                                                   uint64_t* size) {
  return withArchive(archive, [&](const std::shared_ptr<Archive>& a) {
    if (data == nullptr || size == nullptr) return fail(PLUGHOST_NULL_ARGUMENT, "no place for the bytes");
    HostBlock block;
    if (const plughost_status status = fetchChecked(*a, index, block); status != PLUGHOST_OK) return status;
    const auto bytes = block.bytes();
    // malloc(0) may answer null, so an empty member gets one byte, and null then means only that
    // memory ran out. The copy is needed because the block ends with this call.
    void* copy = std::malloc(bytes.empty() ? 1 : bytes.size());
    if (copy == nullptr) return fail(PLUGHOST_OUT_OF_MEMORY, "out of memory");
    if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    *data = copy;
    *size = bytes.size();
    return PLUGHOST_OK;
  });
}

PLUGHOST_API plughost_status plughost_archive_open_member(plughost_archive* archive, int32_t index,
                                                          plughost_picture** out) {
  return withArchive(archive, [&](const std::shared_ptr<Archive>& a) {
    if (out == nullptr) return fail(PLUGHOST_NULL_ARGUMENT, "no place for the picture");
    return openMember(a, index, out);
  });
}

}  // extern "C"
