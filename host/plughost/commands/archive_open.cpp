/*
 * Opens one archive by offering it to the plugins, or puts into words why that failed. A path that
 * is missing or no regular file throws and so ends the run, whereas a file that no archive plugin
 * takes gives false with the reason on err, which the caller must act on.
 */
#include "archive_open.h"

#include "errors.h"
#include "formats.h"
#include "host_text.h"
#include "paths.h"
#include "sources.h"
#include "text_util.h"

namespace plughost {

namespace fs = std::filesystem;

void requireRegularFile(const fs::path& file) {
  switch (formats::fileKindOf(file)) {
    case formats::FileKind::Regular: return;
    case formats::FileKind::Missing: throw FatalError("no such file or folder: " + printable(pathText(file)));
    case formats::FileKind::Folder: throw FatalError(printable(pathText(file)) + " is a folder, not a file");
    case formats::FileKind::Other:
      throw FatalError(printable(pathText(file)) + " is not a regular file (a FIFO, a device or a socket)");
  }
}

std::string refusalText(const fs::path& file, const formats::Offer& offer) {
  using formats::OfferOutcome;
  if (offer.outcome == OfferOutcome::Unreadable) return "cannot be read: " + offer.ioError;
  const std::string name = pathText(file.filename());
  // Asked before the path length and the refusals, so that a data file points the user to its
  // index whichever of those outcomes the offer had.
  if (formats::isTexDataName(name) && hasTexIndexBeside(file))
    return "a data file of the TEX.DAT beside it; give that one";
  if (offer.outcome == OfferOutcome::TooLong)
    return "its path has " + std::to_string(offer.pathUnits) + " units, more than the " +
           std::to_string(kMaxPluginPathUnits) + " a plugin can take";
  if (offer.outcome != OfferOutcome::Refused) return "not an image or archive we read";
  // Every plugin's answer, not only the claimers': the one to look at may be any of them.
  std::string text = "no plugin takes it";
  // Gives "no plugin takes it (a X, b Y)"; with no refusals recorded the brackets are left out
  // altogether.
  bool first = true;
  for (const Refusal& r : offer.refusals) {
    text += (first ? " (" : ", ") + r.plugin->name + " " + resultCodeName(r.code);
    first = false;
  }
  if (!first) text += ")";
  if (name.find('\\') != std::string::npos)
    text += "; the name holds a '\\', which the plugins read as a folder separator";
  return text;
}

bool openArchive(const PluginSet& plugins, const fs::path& archive, OpenHandle& handle, std::ostream& err) {
  requireRegularFile(archive);
  formats::Offer offer = formats::offerFileTo(plugins.plugins(), archive);
  if (offer.outcome != formats::OfferOutcome::Taken) {
    err << "plughost: " << printable(pathText(archive)) << ": " << refusalText(archive, offer) << "\n";
    return false;
  }
  // The handle moves to the caller before the family is checked, so after a false return for an
  // image it still holds that open image. Only a true return means it is an archive.
  handle = std::move(offer.handle);
  if (handle.plugin().family() != PluginFamily::Archive) {
    err << "plughost: " << printable(pathText(archive)) << ": " << handle.owner().name
        << " reads it as an image, not an archive\n";
    return false;
  }
  return true;
}

}  // namespace plughost
