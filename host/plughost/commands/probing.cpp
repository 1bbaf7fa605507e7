/*
 * Answers questions about plugins, files and archives on the output streams, as text or as JSON
 * lines. Probing has two steps: each file is first reduced to a Probe, whose fields keep marker
 * values for what was not learned, and one printer then leaves those fields out. A file that fails
 * does not end a probe run, while a listing that fails ends at once, as it has only one archive to
 * show.
 */
#include "probing.h"

#include "archive_open.h"
#include "errors.h"
#include "host_calls.h"
#include "host_text.h"
#include "json.h"
#include "paths.h"
#include "text_util.h"

namespace plughost {

namespace fs = std::filesystem;

// The text form passes names and plugin texts through printable; the JSON form hands them over as
// they are and leaves the escaping to the JSON writer.
int listPlugins(const PluginSet& plugins, bool json, std::ostream& out) {
  for (const LoadedPlugin& p : plugins.plugins()) {
    const char* family = p.plugin->family() == PluginFamily::Image ? "image" : "archive";
    const std::string about = utf16ToUtf8(p.plugin->aboutText());
    if (json) {
      std::string extensions = "[";
      // The array is put together by hand, with a comma before each element but the first, and
      // goes in through raw below; add would make one quoted string of it.
      for (size_t i = 0; i < p.extensions.size(); ++i) extensions += (i ? "," : "") + json::quote(p.extensions[i]);
      extensions += "]";
      out << json::Object()
                 .add("type", "plugin")
                 .add("name", p.name)
                 .add("file", pathText(p.plugin->file()))
                 .add("naming", namingFormName(p.plugin->namingForm()))
                 .add("family", family)
                 .add("extensionText", p.extensionText)
                 .raw("extensions", extensions)
                 .add("about", about)
                 .str()
          << "\n";
      continue;
    }
    out << p.name << "\n";
    out << "  file:       " << printable(pathText(p.plugin->file())) << "\n";
    out << "  naming:     " << namingFormName(p.plugin->namingForm()) << "\n";
    out << "  family:     " << family << "\n";
    out << "  extensions: " << printable(p.extensionText) << "\n";
    out << "  about:      " << printable(about) << "\n";
  }
  return kExitOk;
}

namespace {

// The -1 values and empty strings mean "not learned", so that a true 0, such as an archive without
// members, is still printed. An empty plugin means that no plugin took the file.
struct Probe {
  std::string plugin, kind, colourType, problem;
  int32_t bits = 0, frames = -1, width = -1, height = -1;
  int64_t members = -1;
  bool failed = false;
};

// Leaves plugin empty, which makes the text form print the problem alone.
Probe failedProbe(std::string problem) {
  Probe p;
  p.problem = std::move(problem);
  p.failed = true;
  return p;
}

// An archive: how many members it lists.
void probeArchive(const OpenHandle& h, Probe& p) {
  std::vector<MemberInfo> members;
  CallError error;
  if (listMembers(h, members, error)) {
    p.members = static_cast<int64_t>(members.size());
    return;
  }
  // The plugin and kind are already set by probeOne, so the printed line names them beside the
  // problem.
  p.problem = "listing failed: " + std::string(failureCodeName(error.code));
  p.failed = true;
}

// An image: its frames and, from the first of them, its size (and, where
// GetImageInfo is missing, its colour type).
void probeImage(const OpenHandle& h, Probe& p) {
  ImageSummary summary;
  CallError error;
  if (!imageSummary(h, summary, error)) {
    p.problem = "GetImageInfo failed: " + std::string(failureCodeName(error.code));
    p.failed = true;
    return;
  }
  // A colour type of 0 counts as not told: the first frame's header then supplies both the type
  // and the bits. Any other value stands, whatever the frame says.
  int32_t colourType = summary.colourType;
  p.bits = summary.bitsPerPixel;
  p.frames = summary.count;
  Frame frame;
  // An image with a count of 0 skips the fetch and is no failure: it is reported with 0 frames and
  // no size.
  if (summary.count > 0 && fetchFrame(h, 0, frame, error)) {
    if (colourType == 0) {
      colourType = frame.header.colourType;
      p.bits = frame.header.bitsPerPixel;
    }
    p.width = frame.header.width;
    p.height = frame.header.height;
  } else if (summary.count > 0) {
    // What the summary gave is kept, so the file is printed with its frame count as well as the
    // problem and still counts as failed.
    p.problem = "first image failed: " + std::string(failureCodeName(error.code));
    p.failed = true;
  }
  if (colourType != 0) p.colourType = colourTypeName(colourType);
}

// What the plugin that takes the file reports of it.
Probe probeOne(const PluginSet& plugins, const fs::path& file) {
  // The kind is settled before any plugin is offered the file, so folders and missing paths get
  // their own message.
  const formats::FileKind kind = formats::fileKindOf(file);
  if (kind == formats::FileKind::Missing) return failedProbe("no such file or folder");
  if (kind != formats::FileKind::Regular) return failedProbe("not a regular file; only regular files are read");
  formats::Offer offer = formats::offerFileTo(plugins.plugins(), file);
  if (offer.outcome != formats::OfferOutcome::Taken) return failedProbe(refusalText(file, offer));
  Probe p;
  p.plugin = offer.handle.owner().name;
  p.kind = kindName(offer.handle.kind());
  if (offer.handle.plugin().family() == PluginFamily::Archive)
    probeArchive(offer.handle, p);
  else
    probeImage(offer.handle, p);
  return p;
}

}  // namespace

// The files are independent: if the second of three fails, all three lines are printed and the
// exit code is kExitFailed.
int probeFiles(const PluginSet& plugins, const std::vector<fs::path>& files, bool json, std::ostream& out) {
  int status = kExitOk;
  for (const fs::path& file : files) {
    const std::string name = printable(pathText(file));
    const Probe p = probeOne(plugins, file);
    if (p.failed) status = kExitFailed;
    if (json) {
      json::Object o;
      o.add("type", "file").add("path", pathText(file));
      if (!p.plugin.empty()) o.add("plugin", p.plugin).add("kind", p.kind);
      // Bits are printed only together with a colour type, and the height goes by the width's
      // marker because both are set in one place; the text form below follows the same rules.
      if (!p.colourType.empty()) o.add("colourType", p.colourType).add("bits", p.bits);
      if (p.frames >= 0) o.add("frames", p.frames);
      if (p.width >= 0) o.add("width", p.width).add("height", p.height);
      if (p.members >= 0) o.add("members", p.members);
      if (!p.problem.empty()) o.add("problem", p.problem);
      out << o.str() << "\n";
      continue;
    }
    out << name << ": ";
    if (p.plugin.empty()) {
      out << p.problem << "\n";
      continue;
    }
    // An image of one frame ends, for example, in ", 1 frame, first 64 x 32".
    out << p.plugin << ", " << p.kind;
    if (p.members >= 0) out << ", " << p.members << (p.members == 1 ? " member" : " members");
    if (!p.colourType.empty()) out << ", " << p.colourType << " " << p.bits << " bits";
    if (p.frames >= 0) out << ", " << p.frames << (p.frames == 1 ? " frame" : " frames");
    if (p.width >= 0) out << ", first " << p.width << " x " << p.height;
    if (!p.problem.empty()) out << ", " << p.problem;
    out << "\n";
  }
  return status;
}

int listArchive(const PluginSet& plugins, const fs::path& archive, bool json, std::ostream& out, std::ostream& err) {
  OpenHandle handle;
  if (!openArchive(plugins, archive, handle, err)) return kExitFailed;
  std::vector<MemberInfo> members;
  CallError error;
  if (!listMembers(handle, members, error)) {
    err << "plughost: " << printable(pathText(archive)) << ": " << handle.owner().name << " GetFileList "
        << failureCodeName(error.code) << ": " << error.detail << "\n";
    return kExitFailed;
  }
  // The header waits until the listing has succeeded, so a failure leaves out untouched. An
  // archive without members gives the header alone as text and no line at all as JSON; both return
  // kExitOk.
  if (!json) out << "index\tname\tsize\n";
  for (const MemberInfo& m : members) {
    if (json)
      out << json::Object().add("type", "member").add("index", m.index).add("name", m.name).add("size", m.size).str()
          << "\n";
    else
      out << m.index << "\t" << printable(m.name) << "\t" << m.size << "\n";
  }
  return kExitOk;
}

}  // namespace plughost
