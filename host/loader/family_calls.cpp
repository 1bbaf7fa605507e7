/*
 * Asks a plugin for lists, members and images and turns its answers into host types. A code other
 * than Ok becomes a CallError that names the call; after Ok, blocks pass to HostBlock owners at
 * once, and counts and sizes are checked against the real block size before entries are read or a
 * view is set. The functions that return bool fill error on false, and their results are to be
 * used only on true.
 */
#include "family_calls.h"

#include <cstring>

#include "host_text.h"

namespace plughost {

namespace {

CallError pluginError(ResultCode code, const std::string& call) { return {failureCodeOf(code), "at " + call}; }

}  // namespace

std::u16string entryName(const FileEntry& entry) {
  std::u16string name;
  // Bounded by kPathUnits as well as by the 0, because a name that fills the whole field has no
  // terminator.
  for (int k = 0; k < kPathUnits && entry.name[k] != 0; ++k) name += static_cast<char16_t>(entry.name[k]);
  return name;
}

bool listMembers(const OpenHandle& archive, std::vector<MemberInfo>& members, CallError& error) {
  ListCounts counts{};
  HGLOBAL extra = nullptr, entries = nullptr;
  const ResultCode code = archive.plugin().getFileList(archive.get(), &counts, &extra, &entries);
  if (code != ResultCode::Ok) {
    error = pluginError(code, "GetFileList");
    return false;
  }
  // Both blocks are owned before any check, so every return below frees them. The extra block is
  // taken over only to be freed.
  HostBlock extraBlock(extra), entryBlock(entries);
  const auto bytes = entryBlock.bytes();
  // Compares the count with the whole entries that fit: a block of three and a half entries allows
  // 3 members and refuses 4. Dividing avoids a product that could overflow. A null entry block has
  // 0 bytes and passes only with a count of 0, as an empty list.
  if (counts.memberCount < 0 || bytes.size() / sizeof(FileEntry) < static_cast<size_t>(counts.memberCount)) {
    error = {FailureCode::BadList, "GetFileList reported " + std::to_string(counts.memberCount) +
                                       " members in a block of " + std::to_string(bytes.size()) + " bytes"};
    return false;
  }
  members.clear();
  members.reserve(static_cast<size_t>(counts.memberCount));
  for (int32_t i = 0; i < counts.memberCount; ++i) {
    FileEntry entry;
    // Copied out because memcpy asks for no alignment of the entry within the plugin's block.
    std::memcpy(&entry, bytes.data() + static_cast<size_t>(i) * sizeof(FileEntry), sizeof entry);
    // The list position is what GetFile takes; the entry's own index field is not trusted for it.
    members.push_back({i, utf16ToUtf8(entryName(entry)), entry.firstSize});
  }
  return true;
}

bool fetchMember(const OpenHandle& archive, int32_t index, HostBlock& block, CallError& error) {
  HGLOBAL handle = nullptr;
  const ResultCode code = archive.plugin().getFile(archive.get(), 1, index, &handle);
  if (code != ResultCode::Ok) {
    error = pluginError(code, "GetFile");
    return false;
  }
  // The assignment frees whatever block held before. Ok with a null handle still returns true,
  // with an empty block.
  block = HostBlock(handle);
  return true;
}

bool imageSummary(const OpenHandle& image, ImageSummary& summary, CallError& error) {
  if (!image.plugin().hasGetImageInfo()) {
    summary = {1, 0, 0};
    return true;
  }
  ImageInfo info{};
  const ResultCode code = image.plugin().getImageInfo(image.get(), &info, -1);
  if (code != ResultCode::Ok) {
    error = pluginError(code, "GetImageInfo");
    return false;
  }
  // Zero images pass. The colour type and depth go on as reported; fetchFrame checks the colour
  // type of each frame itself.
  if (info.imageCount < 0) {
    error = {FailureCode::BadImage, "GetImageInfo reported " + std::to_string(info.imageCount) + " images"};
    return false;
  }
  summary = {info.imageCount, info.colourType, info.bitsPerPixel};
  return true;
}

bool fetchFrame(const OpenHandle& image, int32_t index, Frame& frame, CallError& error) {
  ImageBuffers buffers{};
  // Cleared so that a Frame used again does not show the last image's values in fields the plugin
  // leaves unwritten.
  frame.header = ImageHeader{};
  const ResultCode code = image.plugin().getImage(image.get(), &frame.header, &buffers, index);
  if (code != ResultCode::Ok) {
    error = pluginError(code, "GetImage");
    return false;
  }
  // Frees the blocks of an earlier image in the same Frame, and leaves the new ones owned by it
  // even when a check below fails.
  frame.pixels = HostBlock(buffers.pixels);
  frame.palette = HostBlock(buffers.palette);
  const ImageHeader& h = frame.header;
  if (!isColourType(h.colourType)) {
    error = {FailureCode::BadImage, "GetImage reported colour type " + std::to_string(h.colourType)};
    return false;
  }
  if (h.width < 0 || h.height < 0) {
    error = {FailureCode::BadImage,
             "GetImage reported a size of " + std::to_string(h.width) + " x " + std::to_string(h.height)};
    return false;
  }
  const int bpp = bytesPerPixel(static_cast<ColourType>(h.colourType));
  // Widened before multiplying: two sides below 2^31 times at most 4 bytes stay below 2^64. Rows
  // count without padding, so 640 x 480 in Rgb needs 921600 bytes. A larger block passes.
  const uint64_t needed = static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.height) * static_cast<uint64_t>(bpp);
  if (needed > frame.pixels.size()) {
    error = {FailureCode::BadImage, "the pixel block holds " + std::to_string(frame.pixels.size()) +
                                        " bytes, not the " + std::to_string(needed) + " of a " +
                                        std::to_string(h.width) + " x " + std::to_string(h.height) + " image"};
    return false;
  }
  const bool indexed = h.colourType == static_cast<int32_t>(ColourType::Indexed);
  // An image without pixels may come without a palette; its view.palette can then be null, so
  // Frame::empty is to be asked before the palette is read.
  if (indexed && needed != 0 && frame.palette.size() < kPaletteBytes) {
    error = {FailureCode::BadImage, "an Indexed image came without its 1024-byte palette"};
    return false;
  }
  frame.view.width = static_cast<uint32_t>(h.width);
  frame.view.height = static_cast<uint32_t>(h.height);
  frame.view.type = static_cast<ColourType>(h.colourType);
  // Bare addresses inside the frame's blocks. They stay good when the Frame is moved, since only
  // the handles change owner, but not once a block is reset or replaced.
  frame.view.pixels = frame.pixels.bytes().data();
  frame.view.palette = indexed ? frame.palette.bytes().data() : nullptr;
  return true;
}

}  // namespace plughost
