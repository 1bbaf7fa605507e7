// Writing through the C interface: new files made by the writers, and edits
// written into an opened picture or archive by the rebuilders of plughost
// import. Whatever is handed back has been decoded by our plugins and
// compared with what was meant.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "check_area.h"
#include "compose.h"
#include "draft.h"
#include "failure.h"
#include "formats.h"
#include "handles.h"
#include "host_text.h"
#include "images.h"
#include "opening.h"
#include "os_path.h"
#include "tex_writer.h"

namespace fs = std::filesystem;
using namespace plughost;
using namespace plughost::capi;

namespace {

// Holds for each original or data file read whole into memory, and for each member edit by itself,
// not for their sum.
constexpr uint64_t kMostOriginalBytes = uint64_t{2} << 30;

// The bytes in a buffer of the library's (released with plughost_free).
plughost_status handOut(const plughost::rebuild::Bytes& bytes, void** data, uint64_t* size) {
  // At least one byte is asked for, so that null means only that memory ran out, even for an empty
  // file. The caller's pointers are set after the copy exists and stay untouched on failure.
  void* copy = std::malloc(bytes.empty() ? 1 : bytes.size());
  if (copy == nullptr) return fail(PLUGHOST_OUT_OF_MEMORY, "out of memory");
  if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
  *data = copy;
  *size = bytes.size();
  return PLUGHOST_OK;
}

// For requests that are understood but not carried out. Plugin and call stay empty in the details,
// as no plugin call is to blame.
plughost_status refused(const std::string& reason) { return fail(PLUGHOST_REFUSED, reason, {"", "", "Refused"}); }

bool wholeFile(const fs::path& file, plughost::rebuild::Bytes& bytes, std::string& error) {
  std::error_code ec;
  // The size is taken before anything is read, so that a file over the limit is refused without
  // filling memory.
  const uintmax_t size = fs::file_size(osPath(file), ec);
  if (ec) {
    error = pathToUtf8(file) + ": " + ec.message();
    return false;
  }
  if (size > kMostOriginalBytes) {
    error = pathToUtf8(file) + " is larger than the 2 GiB rebuilt here";
    return false;
  }
  return readHead(file, static_cast<size_t>(size), bytes, error);
}

// ---- new files

plughost_status writeNew(const Session& session, plughost_format format, const plughost_image* frames, int32_t count,
                         void** data, uint64_t* size) {
  // A count of 0 gives an empty list here, which each of the three composers refuses. The entry
  // point has already turned negative counts away, so the cast holds.
  std::vector<Image> images(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    std::string why;
    // The flag is true here and false in takeEdits, which can fall back on the frame's own
    // palette. A new file has no such source, and the composers read all 256 entries.
    if (!takeImage(frames[i], true, images[static_cast<size_t>(i)], why))
      return fail(PLUGHOST_NULL_ARGUMENT, plughost::rebuild::frameText(i) + ": " + why);
  }
  // kind is set in each case that goes on to the check; an unknown format returns before it is
  // read.
  Composed composed;
  plughost::rebuild::ImageFormat kind;
  // Only Refused, a reason meant for the caller, becomes a status here. Other exceptions pass on
  // to the guarded call around this one.
  try {
    switch (format) {
      case PLUGHOST_FORMAT_SPRITE:
        composed = composeSprite(images), kind = plughost::rebuild::ImageFormat::Sprite;
        break;
      case PLUGHOST_FORMAT_BITMAP:
        composed = composeBitmap(images), kind = plughost::rebuild::ImageFormat::Bitmap;
        break;
      case PLUGHOST_FORMAT_SHEET:
        composed = composeSheet(images), kind = plughost::rebuild::ImageFormat::PackedSheet;
        break;
      default:
        return fail(PLUGHOST_NULL_ARGUMENT,
                    "format " + std::to_string(static_cast<int>(format)) + " is none of 1, 2 and 3");
    }
  } catch (const plughost::rebuild::Refused& r) {
    return refused(r.what());
  }
  // Lives until the function returns, so the files of the check outlast the check itself. No
  // folder is made if none is asked for.
  CheckArea area;
  const std::string problem =
      plughost::rebuild::checkWritten({session.plugins, area}, kind, composed.bytes, composed.expected);
  // An empty text means that the plugins decoded the expected frames. The bytes leave the library
  // only after that.
  if (!problem.empty()) return refused(problem);
  return handOut(composed.bytes, data, size);
}

// ---- pictures

// The picture's original bytes: what it was opened from.
bool originalOf(const Picture& picture, plughost::rebuild::Bytes& bytes, std::string& error) {
  // A picture opened from disk is read again now, so the edits go into what the file holds at this
  // moment. Otherwise the held bytes are used: the block of an archive member, or else the plain
  // bytes.
  if (!picture.file.empty()) return wholeFile(picture.file, bytes, error);
  const std::span<const uint8_t> held =
      picture.content.block ? picture.content.block.bytes() : std::span<const uint8_t>(picture.content.bytes);
  // A copy, because the picture goes on using its own bytes.
  bytes.assign(held.begin(), held.end());
  return true;
}

// The edits as the rebuilders take them; the frame's own palette is fetched
// for indexed edits that bring none.
plughost_status takeEdits(Picture& picture, const plughost_frame_edit* edits, int32_t count,
                          plughost::rebuild::FrameEdits& out) {
  for (int32_t i = 0; i < count; ++i) {
    const plughost_frame_edit& edit = edits[i];
    if (edit.frame < 0 || edit.frame >= picture.frameCount)
      return fail(PLUGHOST_OUT_OF_RANGE,
                  "frame " + std::to_string(edit.frame) + " of a picture of " + std::to_string(picture.frameCount));
    Image image;
    std::string why;
    if (!takeImage(edit.image, false, image, why))
      return fail(PLUGHOST_NULL_ARGUMENT, plughost::rebuild::frameText(edit.frame) + ": " + why);
    plughost::rebuild::Bytes palette;
    // An index means nothing without colours, so the frame's present palette is taken. If the
    // frame cannot be fetched, is not indexed or has no palette, the edit is refused.
    if (image.type == ColourType::Indexed && image.palette.empty()) {
      Frame frame;
      CallError error;
      if (!fetchFrame(picture.handle, edit.frame, frame, error) || frame.view.palette == nullptr ||
          frame.view.type != ColourType::Indexed)
        return refused(plughost::rebuild::frameText(edit.frame) +
                       " has no palette of its own for an indexed edit without one");
      // The plugin's entries are four bytes long and the first is skipped: entry 2 gives bytes 9,
      // 10 and 11. The result is 768 bytes, three a colour.
      for (size_t e = 0; e < 256; ++e)
        palette.insert(palette.end(), frame.view.palette + 4 * e + 1, frame.view.palette + 4 * e + 4);
    }
    // Edits are kept by frame number, so of two edits for one frame the later one counts.
    out[edit.frame] = toRgba(image, palette, picture.indexZero);
  }
  return PLUGHOST_OK;
}

// Works in the order of cost: find a writer, convert the edits, read the original, then rebuild
// and check. A bad edit is thus reported before a large file is read.
plughost_status rebuildPicture(Picture& picture, const plughost_frame_edit* edits, int32_t count, uint32_t flags,
                               void** data, uint64_t* size) {
  const std::string& plugin = picture.handle.owner().name;
  // The name is UTF-8 and is passed as char8_t, because a path made from plain char would be read
  // in the system's code page on Windows.
  const auto format =
      plughost::rebuild::imageFormatOf(plugin, fs::path(std::u8string(picture.name.begin(), picture.name.end())));
  if (!format) return refused("no writer for what " + plugin + " reads");
  plughost::rebuild::FrameEdits frameEdits;
  if (const plughost_status s = takeEdits(picture, edits, count, frameEdits); s != PLUGHOST_OK) return s;
  plughost::rebuild::Bytes original;
  std::string error;
  if (!originalOf(picture, original, error)) return fail(PLUGHOST_UNREADABLE, "cannot read the original: " + error);
  plughost::rebuild::MapOptions options;
  options.nearest = (flags & PLUGHOST_REBUILD_NEAREST) != 0;
  // The same setting that takeEdits gave to toRgba, so that edits and rebuilder agree on whether
  // index 0 is transparent.
  options.indexZeroTransparent = picture.indexZero;
  CheckArea area;
  const plughost::rebuild::Outcome outcome =
      plughost::rebuild::rebuildImage({picture.session->plugins, area}, *format, original, frameEdits, options);
  if (!outcome) return refused(outcome.refusal);
  return handOut(outcome.bytes, data, size);
}

// ---- archives

struct HandedFiles {
  // Owns the name and data block of each entry until handOutFiles passes them on, so an early
  // return or an exception frees them. Pass it by reference: a copy would free the same blocks
  // again.
  std::vector<plughost_file> files;
  ~HandedFiles() { release(); }
  // free accepts null, so an entry whose allocation failed halfway goes through here like the
  // others.
  void release() {
    for (plughost_file& f : files) std::free(f.name), std::free(f.data);
    files.clear();
  }
  void add(const std::string& name, const plughost::rebuild::Bytes& bytes) {
    files.reserve(files.size() + 1);  // so that the push below cannot fail once the blocks are had
    plughost_file f{nullptr, nullptr, bytes.size()};
    f.name = static_cast<char*>(std::malloc(name.size() + 1));
    f.data = std::malloc(bytes.empty() ? 1 : bytes.size());
    files.push_back(f);  // owned from here, also when one of the two allocations failed
    // The entry is already in the list, so the destructor frees whichever of the two blocks was
    // had.
    if (f.name == nullptr || f.data == nullptr) throw std::bad_alloc();
    std::memcpy(f.name, name.c_str(), name.size() + 1);
    if (!bytes.empty()) std::memcpy(f.data, bytes.data(), bytes.size());
  }
};

plughost_status handOutFiles(HandedFiles& handed, plughost_file** files, int32_t* fileCount) {
  // Each way through rebuildArchive adds at least one file before coming here, so the size asked
  // for is never 0.
  auto* array = static_cast<plughost_file*>(std::malloc(sizeof(plughost_file) * handed.files.size()));
  if (array == nullptr) return fail(PLUGHOST_OUT_OF_MEMORY, "out of memory");
  // Only the structures are copied. The blocks they point to change owner without being copied
  // again.
  std::memcpy(array, handed.files.data(), sizeof(plughost_file) * handed.files.size());
  *files = array;
  *fileCount = static_cast<int32_t>(handed.files.size());
  // clear and not release: release would free the blocks that the caller has just been given. When
  // the array cannot be had, this line is not reached and the blocks are freed with handed.
  handed.files.clear();  // the caller's now
  return PLUGHOST_OK;
}

// Edits are checked and copied first, then the original is read, rebuilt and checked. A pack comes
// back as one file, a TEX archive as its rebuilt data files and the index.
plughost_status rebuildArchive(Archive& archive, const plughost_member_edit* edits, int32_t count,
                               plughost_file** files, int32_t* fileCount) {
  std::map<int32_t, plughost::rebuild::Bytes> members;
  for (int32_t i = 0; i < count; ++i) {
    const plughost_member_edit& e = edits[i];
    if (e.index < 0 || static_cast<size_t>(e.index) >= archive.members.size())
      return fail(PLUGHOST_OUT_OF_RANGE,
                  "member " + std::to_string(e.index) + " of an archive of " + std::to_string(archive.members.size()));
    // Null with size 0 is allowed and makes the member empty.
    if (e.data == nullptr && e.size != 0)
      return fail(PLUGHOST_NULL_ARGUMENT, "member " + std::to_string(e.index) + ": no bytes");
    // Tested before the copy below, which would otherwise ask for as much memory as the caller
    // claims.
    if (e.size > kMostOriginalBytes) return refused("member " + std::to_string(e.index) + " is larger than 2 GiB");
    const auto* bytes = static_cast<const uint8_t*>(e.data);
    // Keyed by position in the member list. A second edit of the same member replaces the first.
    members[e.index] = plughost::rebuild::Bytes(bytes, bytes + e.size);
  }
  const std::string& plugin = archive.handle.owner().name;
  const bool tex = plugin == formats::kTexPlugin;
  if (!tex && plugin != formats::kPackPlugin) return refused("no writer for what " + plugin + " reads");
  // The data files are looked for in the folder of the index, and bytes alone have no folder.
  if (tex && archive.file.empty()) return refused("a TEX index opened from bytes: its data files cannot be found");
  plughost::rebuild::Bytes original;
  std::string error;
  if (archive.file.empty())
    original = archive.content.bytes;
  else if (!wholeFile(archive.file, original, error))
    return fail(PLUGHOST_UNREADABLE, "cannot read the original: " + error);
  CheckArea area;
  const plughost::rebuild::Checker checker{archive.session->plugins, area};
  HandedFiles handed;
  // A pack opened from bytes has no file name of its own and gets the usual one.
  const std::string archiveName =
      archive.file.empty() ? std::string(formats::kPackFileName) : pathToUtf8(archive.file.filename());
  if (!tex) {
    const plughost::rebuild::Outcome pack = plughost::rebuild::rebuildPack(checker, original, members);
    if (!pack) return refused(pack.refusal);
    handed.add(archiveName, pack.bytes);
    return handOutFiles(handed, files, fileCount);
  }
  plughost::rebuild::TexFiles texOriginal{original, {}};
  std::string refusal;
  // Only the data files named for these edits are read, each stored under its number. A file that
  // cannot be read ends the call at once; a refusal is looked at after the loop.
  for (const int32_t n : plughost::rebuild::texDataFilesFor(original, members, refusal))
    if (!wholeFile(archive.file.parent_path() / plughost::writers::texDataFileName(n), texOriginal.dataFiles[n], error))
      return fail(PLUGHOST_UNREADABLE, "cannot read its data file: " + error);
  if (!refusal.empty()) return refused(refusal);
  const plughost::rebuild::TexOutcome rebuilt = plughost::rebuild::rebuildTex(checker, texOriginal, members);
  if (!rebuilt) return refused(rebuilt.refusal);
  for (const auto& [n, bytes] : rebuilt.files.dataFiles) handed.add(plughost::writers::texDataFileName(n), bytes);
  // The index is added after the data files, so it is the last entry of the array the caller gets.
  handed.add(archiveName, rebuilt.files.index);
  return handOutFiles(handed, files, fileCount);
}

}  // namespace

extern "C" {

PLUGHOST_API plughost_status plughost_write(plughost_session* session, plughost_format format,
                                            const plughost_image* frames, int32_t count, void** data, uint64_t* size) {
  return guarded([&] {
    const auto s = findSession(session);
    if (!s) return fail(PLUGHOST_BAD_HANDLE, "not an open session");
    // Null frames with a count of 0 pass here, and the composers then refuse the empty list with
    // their own reason.
    if ((frames == nullptr && count != 0) || count < 0 || data == nullptr || size == nullptr)
      return fail(PLUGHOST_NULL_ARGUMENT, "no frames or no place for the file");
    return writeNew(*s, format, frames, count, data, size);
  });
}

PLUGHOST_API plughost_status plughost_picture_rebuild(plughost_picture* handle, const plughost_frame_edit* edits,
                                                      int32_t count, uint32_t flags, void** data, uint64_t* size) {
  return guarded([&] {
    const auto picture = findPicture(handle);
    if (!picture) return fail(PLUGHOST_BAD_HANDLE, "not an open picture");
    if ((edits == nullptr && count != 0) || count < 0 || data == nullptr || size == nullptr)
      return fail(PLUGHOST_NULL_ARGUMENT, "no edits or no place for the file");
    // Held through the rebuild and its check, because the edits' palettes come through the
    // picture's handle, which other calls share.
    std::lock_guard lock(picture->mutex);
    picture->frameIndex = -1;  // the edits' palettes are fetched through the handle
    return rebuildPicture(*picture, edits, count, flags, data, size);
  });
}

PLUGHOST_API plughost_status plughost_archive_rebuild(plughost_archive* handle, const plughost_member_edit* edits,
                                                      int32_t count, plughost_file** files, int32_t* file_count) {
  return guarded([&] {
    const auto archive = findArchive(handle);
    if (!archive) return fail(PLUGHOST_BAD_HANDLE, "not an open archive");
    if ((edits == nullptr && count != 0) || count < 0 || files == nullptr || file_count == nullptr)
      return fail(PLUGHOST_NULL_ARGUMENT, "no edits or no place for the files");
    // Held to the end, so that another call taking this mutex waits until the rebuild is done.
    std::lock_guard lock(archive->mutex);
    return rebuildArchive(*archive, edits, count, files, file_count);
  });
}

// The counterpart of plughost_archive_rebuild: it takes the array and the count as they were
// given. The blocks of each entry go first, since their addresses are kept in the array. Null is
// accepted and does nothing.
PLUGHOST_API void plughost_files_free(plughost_file* files, int32_t count) {
  if (files == nullptr) return;
  for (int32_t i = 0; i < count; ++i) std::free(files[i].name), std::free(files[i].data);
  std::free(files);
}

}  // extern "C"
