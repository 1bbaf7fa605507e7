/*
 * Runs four commands over a set of loaded plugins: describing the plugins, telling which one takes
 * a file, listing an archive's members and writing those members out as files. The two archive
 * commands first go through openArchive, which leaves the open handle in an OfferResult, and then
 * list the members through that handle. Extraction handles one member at a time: fetch into a
 * block, write to a temporary file, choose an output name, commit. A member that fails there is
 * reported and the next one is tried.
 */
#include "commands.h"

#include "convert.h"
#include "host_calls.h"
#include "host_text.h"
#include "output_files.h"
#include "paths.h"
#include "safe_name.h"
#include "text_util.h"

namespace plughost {

namespace fs = std::filesystem;

namespace {

// An I/O error is told on its own, without the refusals. Otherwise the refusals are joined in the
// order they stand in the offer: plugins A and B refusing with codes X and Y give "no plugin takes
// it (A X, B Y)". With no refusals the brackets are left off, because first is still true.
std::string refusalText(const OfferResult& offer) {
  if (!offer.ioError.empty()) return "cannot be read: " + offer.ioError;
  std::string text = "no plugin takes it";
  bool first = true;
  for (const Refusal& r : offer.refusals) {
    text += (first ? " (" : ", ") + r.plugin->name + " " + resultCodeName(r.code);
    first = false;
  }
  if (!first) text += ")";
  return text;
}

// Opens an archive given on the command line, or explains why not.
bool openArchive(const PluginSet& plugins, const fs::path& archive, OfferResult& offer, std::ostream& err) {
  offer = offerFile(plugins, archive);
  if (!offer.handle) {
    err << printable(pathText(archive)) << ": " << refusalText(offer) << "\n";
    return false;
  }
  // An image plugin can take the file too, and its handle is of no use to listMembers, so the
  // family is checked here once for both archive commands.
  if (offer.handle.plugin().family() != PluginFamily::Archive) {
    err << printable(pathText(archive)) << ": " << offer.handle.owner().name
        << " reads it as an image, not an archive\n";
    return false;
  }
  return true;
}

}  // namespace

int listPlugins(const PluginSet& plugins, std::ostream& out) {
  for (const LoadedPlugin& p : plugins.plugins()) {
    out << p.name << "\n";
    out << "  file:       " << printable(pathText(p.plugin->file())) << "\n";
    out << "  naming:     " << namingFormName(p.plugin->namingForm()) << "\n";
    out << "  family:     " << (p.plugin->family() == PluginFamily::Image ? "image" : "archive") << "\n";
    out << "  extensions: " << printable(p.extensionText) << "\n";
    out << "  about:      " << printable(utf16ToUtf8(p.plugin->aboutText())) << "\n";
  }
  return kExitOk;
}

// A file that fails does not end the run; it turns the status to kExitFailed, and no later success
// turns it back. Failures go to out beside the good results, so each file given has its line
// there.
int probeFiles(const PluginSet& plugins, const std::vector<fs::path>& files, std::ostream& out, std::ostream& err) {
  int status = kExitOk;
  for (const fs::path& file : files) {
    const std::string name = printable(pathText(file));
    OfferResult offer = offerFile(plugins, file);
    if (!offer.handle) {
      out << name << ": " << refusalText(offer) << "\n";
      status = kExitFailed;
      continue;
    }
    const OpenHandle& h = offer.handle;
    out << name << ": " << h.owner().name << ", " << kindName(h.kind());
    CallError error;
    if (h.plugin().family() == PluginFamily::Archive) {
      std::vector<MemberInfo> members;
      if (listMembers(h, members, error)) {
        out << ", " << members.size() << (members.size() == 1 ? " member" : " members") << "\n";
      } else {
        out << ", listing failed: " << error.code << "\n";
        status = kExitFailed;
      }
      continue;
    }
    ImageSummary summary;
    if (!imageSummary(h, summary, error)) {
      out << ", GetImageInfo failed: " << error.code << "\n";
      status = kExitFailed;
      continue;
    }
    int32_t colourType = summary.colourType, bits = summary.bitsPerPixel;
    std::string size;
    if (summary.count > 0) {
      // The first image tells its size (and, where GetImageInfo is missing, its colour type).
      Frame frame;
      if (fetchFrame(h, 0, frame, error)) {
        // Colour type 0 means none is known yet, so a type from the summary wins over the frame's.
        // If it is still 0 afterwards, the colour part is left out of the line.
        if (colourType == 0) {
          colourType = frame.header.colourType;
          bits = frame.header.bitsPerPixel;
        }
        size = ", first " + std::to_string(frame.header.width) + " x " + std::to_string(frame.header.height);
      } else {
        size = ", first image failed: " + error.code;
        status = kExitFailed;
      }
    }
    if (colourType != 0) out << ", " << colourTypeName(colourType) << " " << bits << " bits";
    out << ", " << summary.count << (summary.count == 1 ? " frame" : " frames") << size << "\n";
  }
  (void)err;
  return status;
}

int listArchive(const PluginSet& plugins, const fs::path& archive, std::ostream& out, std::ostream& err) {
  OfferResult offer;
  if (!openArchive(plugins, archive, offer, err)) return kExitFailed;
  std::vector<MemberInfo> members;
  CallError error;
  if (!listMembers(offer.handle, members, error)) {
    err << printable(pathText(archive)) << ": " << offer.handle.owner().name << " " << error.code << " ("
        << error.detail << ")\n";
    return kExitFailed;
  }
  for (const MemberInfo& m : members) out << m.index << "\t" << printable(m.name) << "\t" << m.size << "\n";
  return kExitOk;
}

int extractArchive(const PluginSet& plugins, const ExtractOptions& options, std::ostream& out, std::ostream& err) {
  OfferResult offer;
  if (!openArchive(plugins, options.archive, offer, err)) return kExitFailed;
  std::vector<MemberInfo> members;
  CallError error;
  const std::string archiveName = printable(pathText(options.archive));
  const std::string pluginName = offer.handle.owner().name;
  if (!listMembers(offer.handle, members, error)) {
    err << archiveName << ": " << pluginName << " " << error.code << " (" << error.detail << ")\n";
    return kExitFailed;
  }
  fs::create_directories(osPath(options.output));
  TempFolder temp(options.output);
  OutputNames names(options.output, options.overwrite);
  // The temporary folder's name is set aside before the first member is placed, so that a member
  // of the same name does not claim it.
  names.reserve(temp.name());
  uint64_t written = 0, failures = 0, filtered = 0;
  for (const MemberInfo& m : members) {
    if (!options.match.empty() && !globMatches(options.match, m.name)) {
      ++filtered;
      continue;
    }
    auto report = [&](const std::string& code, const std::string& detail) {
      err << "failed: " << archiveName << " member " << printable(m.name) << ": " << pluginName << " " << code << " ("
          << detail << ")\n";
      ++failures;
    };
    // Tested before the fetch, so a member listed as too large is not asked for.
    if (m.size > kMaxMemberBytes) {
      report("TooLarge", "the member is listed with " + std::to_string(m.size) + " bytes");
      continue;
    }
    HostBlock block;
    if (!fetchMember(offer.handle, m.index, block, error)) {
      report(error.code, error.detail);
      continue;
    }
    // The bytes go to a temporary file first; the target is left to commitFile, once the whole
    // member has been written.
    const fs::path file = temp.next(".part");
    std::string problem;
    if (!writeBytes(file, block.bytes(), problem)) {
      report("WriteError", problem);
      continue;
    }
    // A file system error while naming or committing counts against this member alone, and the
    // loop goes on.
    try {
      const auto final = names.place(safeRelativePath(m.name));
      fs::path target = options.output;
      for (const auto& part : final) target /= part;
      if (!commitFile(file, target, options.overwrite, problem)) {
        report("WriteError", problem);
        continue;
      }
      ++written;
    } catch (const fs::filesystem_error& e) {
      report("WriteError", e.what());
    }
  }
  if (options.summary) {
    out << "members: " << members.size() << ", written: " << written;
    if (filtered) out << ", left out by --match: " << filtered;
    out << ", failures: " << failures << "\n";
    out << "folder: " << printable(pathText(options.output)) << "\n";
  }
  // Members left out by the pattern are not failures, so a pattern that fits nothing still ends
  // with kExitOk.
  return failures ? kExitFailed : kExitOk;
}

}  // namespace plughost
