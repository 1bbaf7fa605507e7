/*
 * Reads finished files back through the loaded plugins and refuses them unless they decode as
 * intended. For a rebuild, the original and the new file are both opened: replaced parts must
 * match the new data, and everything else must match what the original gives. Images are compared
 * frame by frame, archives by their listing and then by their members' bytes. Each check puts its
 * files in a folder of its own, created before the handles and so destroyed after them. A mismatch
 * leaves as Refused, except from checkWritten, which returns the text.
 */
#include "check.h"

#include <functional>

#include "archive_rebuild.h"
#include "family_calls.h"
#include "host_text.h"
#include "tex_writer.h"

namespace plughost::rebuild {

namespace fs = std::filesystem;

namespace {

// The reference points into the checker's own list, so it is good only as long as that list is. A
// missing plugin is a refusal, since without it nothing can be verified.
const plughost::LoadedPlugin& pluginNamed(const Checker& checker, std::string_view name) {
  for (const auto& p : checker.plugins)
    if (p.name == name) return p;
  refuse("the plugin " + std::string(name) + ", which reads the rebuilt file, is not loaded");
}

// Takes the handle out of the offer, or refuses with the I/O error added when there is one.
plughost::OpenHandle opened(plughost::OfferResult offer, const std::string& what) {
  if (!offer.handle)
    refuse("our plugin does not open the " + what + (offer.ioError.empty() ? "" : ": " + offer.ioError));
  return std::move(offer.handle);
}

// ---- images

plughost::OpenHandle openImage(const Checker& checker, CheckFolder& folder, ImageFormat format,
                               std::span<const uint8_t> bytes, const std::string& which) {
  const plughost::formats::FormatReader f = plughost::formats::readerOf(format);
  const plughost::LoadedPlugin& plugin = pluginNamed(checker, f.plugin);
  // The original and the rebuilt file share one file name, so each goes into a subfolder named by
  // which.
  if (f.fromFile)
    return opened(plughost::openWith(plugin, folder.write(which + "/" + f.fileName, bytes)), which + " file");
  // The span holds just this one plugin, so no other loaded plugin can answer for the format.
  return opened(plughost::offerMemory(std::span(&plugin, 1), u"\\" + utf8ToUtf16(f.fileName), bytes), which + " file");
}

int32_t frameCount(const plughost::OpenHandle& image, const std::string& which) {
  plughost::ImageSummary summary;
  plughost::CallError error;
  if (!plughost::imageSummary(image, summary, error))
    refuse("the " + which + " file: " + failureCodeName(error.code) + " " + error.detail);
  return summary.count;
}

// The first pixel at which two pixel blocks of one size differ.
std::string firstDifference(const Bytes& a, std::span<const uint8_t> b, int32_t width, int bytesPerPixel) {
  // A byte position becomes a pixel, then a place: with width 10 and 3 bytes a pixel, byte 64 is
  // in pixel 21, which is x 1, y 2. Blocks that agree over their common length give an empty text.
  for (size_t k = 0; k < a.size() && k < b.size(); ++k)
    if (a[k] != b[k]) {
      const size_t pixel = k / static_cast<size_t>(bytesPerPixel);
      return "x " + std::to_string(pixel % static_cast<size_t>(width)) + ", y " +
             std::to_string(pixel / static_cast<size_t>(width));
    }
  return "";
}

void compareFrames(int32_t i, const plughost::Frame& rebuilt, const ExpectedFrame& want,
                   const plughost::Frame* original) {
  const plughost::PixelView& v = rebuilt.view;
  const std::string frame = frameText(i);
  // Size and type come first because the pixel comparison below takes its length from want; that
  // length fits the decoded block only when both have the same shape.
  if (v.width != static_cast<uint32_t>(want.width) || v.height != static_cast<uint32_t>(want.height) ||
      v.type != want.type)
    refuse("the rebuilt file decodes " + frame + " as a " + std::to_string(v.width) + " x " + std::to_string(v.height) +
           " " + plughost::colourTypeName(static_cast<int32_t>(v.type)) + " image, not " + std::to_string(want.width) +
           " x " + std::to_string(want.height) + " " + plughost::colourTypeName(static_cast<int32_t>(want.type)));
  const std::span<const uint8_t> pixels(v.pixels, want.pixels.size());
  if (!std::equal(pixels.begin(), pixels.end(), want.pixels.begin()))
    refuse("the rebuilt file decodes " + frame + " differently from what was meant, first at " +
           firstDifference(want.pixels, pixels, want.width, plughost::bytesPerPixel(want.type)));
  // Equal indices still show other colours under another palette. Without an original frame, or
  // without a palette in it, there is nothing to hold this one against.
  if (v.type == ColourType::Indexed && original != nullptr && original->view.palette != nullptr &&
      !std::equal(v.palette, v.palette + kPaletteBytes, original->view.palette))
    refuse("the rebuilt file gives " + frame + " another palette");
}

// Copies what the original decoded to, so that an unedited frame goes through the same comparison
// as an edited one. The first factor is cast so that the product is computed in size_t.
ExpectedFrame asExpected(const plughost::Frame& f) {
  const auto bytes =
      static_cast<size_t>(f.view.width) * f.view.height * static_cast<size_t>(plughost::bytesPerPixel(f.view.type));
  return {static_cast<int32_t>(f.view.width), static_cast<int32_t>(f.view.height), f.view.type,
          Bytes(f.view.pixels, f.view.pixels + bytes)};
}

// ---- archives

std::vector<plughost::MemberInfo> listed(const plughost::OpenHandle& archive, const std::string& which) {
  std::vector<plughost::MemberInfo> members;
  plughost::CallError error;
  if (!plughost::listMembers(archive, members, error))
    refuse("the " + which + " archive does not list: " + failureCodeName(error.code) + " " + error.detail);
  return members;
}

// A failed fetch gives no value and drops the error; compareArchives treats it as a result to
// compare.
std::optional<Bytes> fetched(const plughost::OpenHandle& archive, int32_t index) {
  HostBlock block;
  plughost::CallError error;
  if (!plughost::fetchMember(archive, index, block, error)) return std::nullopt;
  return block.copy();
}

// The listings agree but for the replaced members' sizes; every member whose
// file is there gives its new bytes or the bytes it gave before.
void compareArchives(const plughost::OpenHandle& before, const plughost::OpenHandle& after,
                     const std::map<int32_t, Bytes>& members, const std::function<bool(int32_t)>& fetchable) {
  // Members are matched by position, so a changed order shows up as a changed name.
  const auto old = listed(before, "original"), now = listed(after, "rebuilt");
  if (old.size() != now.size()) refuse("the rebuilt archive lists another number of members");
  for (size_t k = 0; k < old.size(); ++k) {
    const auto i = static_cast<int32_t>(k);
    const auto replaced = members.find(i);
    // A replaced member must be listed with the size of its new bytes, any other with its old
    // size.
    const uint64_t size = replaced == members.end() ? old[k].size : replaced->second.size();
    if (now[k].name != old[k].name || now[k].size != size)
      refuse("the rebuilt archive lists member " + std::to_string(i) + " as " + now[k].name + " of " +
             std::to_string(now[k].size) + " bytes, not " + old[k].name + " of " + std::to_string(size));
    // A member whose data file was not written can be checked by its listing only.
    if (!fetchable(i)) continue;
    const auto got = fetched(after, i);
    const auto want = replaced == members.end() ? fetched(before, i) : std::optional<Bytes>(replaced->second);
    // Two missing values are equal, so an untouched member that could not be fetched before may
    // still fail now. A replaced member always has a wanted value, so it must be fetched.
    if (got != want) refuse("the rebuilt archive gives other bytes for member " + std::to_string(i));
  }
}

}  // namespace

void checkPack(const Checker& checker, std::span<const uint8_t> original, const Bytes& rebuilt,
               const std::map<int32_t, Bytes>& members) {
  const std::unique_ptr<CheckFolder> folder = checker.files.folder();
  const plughost::LoadedPlugin& plugin = pluginNamed(checker, plughost::formats::kPackPlugin);
  const std::string name = plughost::formats::kPackFileName;
  const auto before =
      opened(plughost::openWith(plugin, folder->write("original/" + name, original)), "original archive");
  const auto after = opened(plughost::openWith(plugin, folder->write("rebuilt/" + name, rebuilt)), "rebuilt archive");
  // A PACK is one file that holds all its members, so every one is compared.
  compareArchives(before, after, members, [](int32_t) { return true; });
}

void checkTex(const Checker& checker, const TexFiles& original, const TexFiles& rebuilt,
              const std::map<int32_t, Bytes>& members) {
  const std::unique_ptr<CheckFolder> folder = checker.files.folder();
  const plughost::LoadedPlugin& plugin = pluginNamed(checker, plughost::formats::kTexPlugin);
  const std::string index = plughost::formats::kTexIndexFileName;
  // The original side gets just the data files that were rebuilt, so both folders hold the same
  // set. They are written before the indexes are opened, so a plugin that looks for them beside
  // its index finds them.
  for (const auto& [number, bytes] : original.dataFiles)
    if (rebuilt.dataFiles.count(number)) folder->write("original/" + writers::texDataFileName(number), bytes);
  for (const auto& [number, bytes] : rebuilt.dataFiles)
    folder->write("rebuilt/" + writers::texDataFileName(number), bytes);
  const auto before =
      opened(plughost::openWith(plugin, folder->write("original/" + index, original.index)), "original index");
  const auto after =
      opened(plughost::openWith(plugin, folder->write("rebuilt/" + index, rebuilt.index)), "rebuilt index");
  const std::vector<TexEntry> entries = readTexIndex(rebuilt.index);
  // A member counts as fetchable when its data file is among the rebuilt ones. If only file 3 was
  // rebuilt, members in file 4 are compared by name and size alone.
  compareArchives(before, after, members,
                  [&](int32_t i) { return rebuilt.dataFiles.count(entries[static_cast<size_t>(i)].fileNumber) != 0; });
}

// The original is decoded as well, because frames without an edit are judged by what it gives.
void checkImage(const Checker& checker, ImageFormat format, std::span<const uint8_t> original, const Draft& draft) {
  const std::unique_ptr<CheckFolder> folder = checker.files.folder();
  const plughost::OpenHandle before = openImage(checker, *folder, format, original, "original");
  const plughost::OpenHandle after = openImage(checker, *folder, format, draft.bytes, "rebuilt");
  const int32_t count = frameCount(before, "original");
  if (frameCount(after, "rebuilt") != count) refuse("the rebuilt file holds another number of frames");
  for (int32_t i = 0; i < count; ++i) {
    plughost::Frame old, now;
    plughost::CallError oldError, nowError;
    const bool hadOld = plughost::fetchFrame(before, i, old, oldError);
    const bool hasNow = plughost::fetchFrame(after, i, now, nowError);
    const auto edit = draft.expected.find(i);
    // Failure to decode is a refusal for an edited frame, and for one that decoded before.
    if (!hasNow && (edit != draft.expected.end() || hadOld))
      refuse("the rebuilt file does not decode " + frameText(i) + ": " + failureCodeName(nowError.code) + " " +
             nowError.detail);
    if (!hasNow) continue;  // a frame that did not decode before and still does not
    // An edited frame is held to the draft's pixels even if the original did not decode; then
    // there is no old palette to compare. An unedited frame must neither start to decode nor
    // change.
    if (edit != draft.expected.end())
      compareFrames(i, now, edit->second, hadOld ? &old : nullptr);
    else if (!hadOld)
      refuse("the rebuilt file decodes " + frameText(i) + ", which did not decode before");
    else
      compareFrames(i, now, asExpected(old), &old);
  }
}

// Checks a newly written file, which has no original to compare with. An empty text means that it
// passed. Only Refused is turned into text; other exceptions reach the caller.
std::string checkWritten(const Checker& checker, ImageFormat format, std::span<const uint8_t> bytes,
                         std::span<const WrittenFrame> frames) {
  try {
    const std::unique_ptr<CheckFolder> folder = checker.files.folder();
    const plughost::OpenHandle image = openImage(checker, *folder, format, bytes, "written");
    if (frameCount(image, "written") != static_cast<int32_t>(frames.size()))
      refuse("the written file holds another number of frames");
    // A frame's position in the span is its number in the file.
    for (size_t k = 0; k < frames.size(); ++k) {
      const auto i = static_cast<int32_t>(k);
      const WrittenFrame& want = frames[k];
      plughost::Frame got;
      plughost::CallError error;
      if (!plughost::fetchFrame(image, i, got, error))
        refuse("the written file does not decode " + frameText(i) + ": " + failureCodeName(error.code) + " " +
               error.detail);
      compareFrames(i, got,
                    {static_cast<int32_t>(want.width), static_cast<int32_t>(want.height), want.type, want.pixels},
                    nullptr);
      // The wanted palette packs 3 bytes an entry, the delivered one 4. Entry 5 compares wanted
      // bytes 15 to 17 with delivered bytes 21 to 23. A missing palette, or a wanted one that is
      // not 768 bytes long, is reported at entry 0.
      if (want.type != ColourType::Indexed) continue;
      // Byte 0 of each delivered entry differs between plugins: red, green, blue follow it.
      for (size_t e = 0; e < 256; ++e)
        if (got.view.palette == nullptr || want.palette.size() != 768 ||
            !std::equal(want.palette.begin() + static_cast<std::ptrdiff_t>(3 * e),
                        want.palette.begin() + static_cast<std::ptrdiff_t>(3 * e + 3), got.view.palette + 4 * e + 1))
          refuse("the written file gives " + frameText(i) + " another palette, first at entry " + std::to_string(e));
    }
    return "";
  } catch (const Refused& r) {
    return r.what();
  }
}

}  // namespace plughost::rebuild
