/*
 * Offers a file or a block of memory to the plugins and sorts the raw result into one outcome.
 * Both offers end in classify, which looks for a handle first, then a read error, and only then
 * weighs the name and head. offerFileTo does not call fileKindOf, so that check is left to its
 * caller.
 */
#include "offer.h"

#include <system_error>

#include "formats.h"
#include "host_text.h"
#include "os_path.h"
#include "plugin_folder.h"

namespace plughost::formats {

namespace fs = std::filesystem;

namespace {

// What an offer that no plugin took means, told by the name and the head.
Offer classify(std::span<const LoadedPlugin> plugins, std::string_view name, std::span<const uint8_t> head,
               OfferResult offer) {
  Offer out;
  out.refusals = std::move(offer.refusals);
  if (offer.handle) {
    out.outcome = OfferOutcome::Taken;
    out.handle = std::move(offer.handle);
    return out;
  }
  if (!offer.ioError.empty()) {
    out.outcome = OfferOutcome::Unreadable;
    out.ioError = std::move(offer.ioError);
    return out;
  }
  const auto claimers = claiming(plugins, baseName(name));
  // Leaves the default NotImage, with refusals filled but claimed empty.
  if (claimers.empty() || sharesSuffixOnly(name, head)) return out;
  // Looping over claimers outside gives claimed their order, and its front is what refuser() and
  // code() read.
  for (const LoadedPlugin* claimer : claimers)
    for (const Refusal& r : out.refusals)
      if (r.plugin == claimer) out.claimed.push_back(r);
  // Every plugin answers an offer that none takes, so a claimer has refused.
  if (!out.claimed.empty()) out.outcome = OfferOutcome::Refused;
  return out;
}

}  // namespace

FileKind fileKindOf(const fs::path& file) {
  std::error_code ec;
  const fs::file_status status = fs::status(osPath(file), ec);
  // Links are followed, so a dangling one is Missing, as is a path whose status fails.
  if (ec || !fs::exists(status)) return FileKind::Missing;
  if (fs::is_directory(status)) return FileKind::Folder;
  return fs::is_regular_file(status) ? FileKind::Regular : FileKind::Other;
}

Offer offerFileTo(std::span<const LoadedPlugin> plugins, const fs::path& file) {
  std::error_code ec;
  const size_t units = pluginPath(fs::absolute(file, ec)).size();
  // A path of exactly the limit is still offered.
  if (units > kMaxPluginPathUnits) {
    Offer out;
    out.outcome = OfferOutcome::TooLong;
    out.pathUnits = units;
    return out;
  }
  OfferResult offer = offerFile(plugins, file);
  std::vector<uint8_t> head;
  // classify needs the head only when no plugin took a readable file.
  if (!offer.handle && offer.ioError.empty()) {
    std::string ignored;  // read a moment ago: a failure now leaves the head short
    readHead(file, kHeadBytes, head, ignored);
  }
  return classify(plugins, pathToUtf8(file.filename()), head, std::move(offer));
}

Offer offerContentTo(std::span<const LoadedPlugin> plugins, const std::u16string& path, std::string_view name,
                     std::span<const uint8_t> content) {
  // The whole content serves as the head.
  return classify(plugins, name, content, offerMemory(plugins, path, content));
}

}  // namespace plughost::formats
