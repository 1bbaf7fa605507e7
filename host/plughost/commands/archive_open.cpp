/*
 * Takes a path from the command line to an open archive, or to words that say why not. openArchive
 * checks the file type, offers the file to the plugins and leaves the result in the caller's
 * offer, whose handle is then used to read the members.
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

// status follows symbolic links, so a link to a regular file passes.
void requireRegularFile(const fs::path& file) {
  std::error_code ec;
  const auto status = fs::status(osPath(file), ec);
  if (ec || !fs::exists(status)) throw FatalError("no such file or folder: " + printable(pathText(file)));
  if (fs::is_directory(status)) throw FatalError(printable(pathText(file)) + " is a folder, not a file");
  if (!fs::is_regular_file(status))
    throw FatalError(printable(pathText(file)) + " is not a regular file (a FIFO, a device or a socket)");
}

// The most specific reason wins: a read error, then a TEX data file, then a name or content that
// nothing claims, and only then the plugins' own refusals.
std::string refusalText(const PluginSet& plugins, const fs::path& file, const OfferResult& offer) {
  if (!offer.ioError.empty()) return "cannot be read: " + offer.ioError;
  const std::string name = pathText(file.filename());
  if (formats::isTexDataName(name) && hasTexIndexBeside(file))
    return "a data file of the TEX.DAT beside it; give that one";
  std::vector<uint8_t> head;
  std::string ignored;
  readHead(file, kHeadBytes, head, ignored);
  if (plugins.claiming(name).empty() || formats::sharesSuffixOnly(name, head)) return "not an image or archive we read";
  std::string text = "no plugin takes it";
  bool first = true;
  for (const Refusal& r : offer.refusals) {
    text += (first ? " (" : ", ") + r.plugin->name + " " + resultCodeName(r.code);
    first = false;
  }
  if (!first) text += ")";
  if (name.find('\\') != std::string::npos)
    text += "; the name holds a '\\', which the plugins read as a folder separator";
  // MAX_PATH counts the closing null, which leaves 259 units.
  if (pluginPath(fs::absolute(file)).size() > MAX_PATH - 1)
    text += "; its path is longer than the 259 units a plugin can take";
  return text;
}

bool openArchive(const PluginSet& plugins, const fs::path& archive, OfferResult& offer, std::ostream& err) {
  requireRegularFile(archive);
  offer = offerFile(plugins, archive);
  if (!offer.handle) {
    err << "plughost: " << printable(pathText(archive)) << ": " << refusalText(plugins, archive, offer) << "\n";
    return false;
  }
  // A plugin may accept the file as a picture; such a handle has no members to list.
  if (offer.handle.plugin().family() != PluginFamily::Archive) {
    err << "plughost: " << printable(pathText(archive)) << ": " << offer.handle.owner().name
        << " reads it as an image, not an archive\n";
    return false;
  }
  return true;
}

}  // namespace plughost
