// Archives: the members' new bytes are placed among the old (pieces.h) in
// each file that holds them, and the index or directory fields that say
// where members lie and how long they are follow; names, order, stamps,
// header values, fields not read and slack between members stay.
#include "archive_rebuild.h"

#include "byte_writer.h"
#include "pack_format.h"
#include "pieces.h"
#include "tex_index.h"
#include "tex_writer.h"

namespace plughost::rebuild {

namespace {

std::string memberText(int32_t index) { return "member " + std::to_string(index); }

// Later steps use these keys as subscripts with no further test, so this must run before anything
// is placed. The sign is tested first because a negative index cast to size_t would become a huge
// number.
void checkMembers(const std::map<int32_t, Bytes>& members, size_t count) {
  for (const auto& [i, bytes] : members)
    if (i < 0 || static_cast<size_t>(i) >= count) refuse("the archive has no " + memberText(i));
}

// Places each replaced member among the pieces; refusals name the member.
void placeMembers(Pieces& pieces, const std::map<int32_t, Bytes>& replaced, const std::vector<size_t>& pieceOf) {
  // pieceOf turns a member's index into its position among the pieces. The two differ when the
  // pieces cover only one data file of several.
  for (const auto& [i, bytes] : replaced) {
    try {
      pieces.place(pieceOf[static_cast<size_t>(i)], bytes);
    } catch (const Refused& r) {
      refuse(memberText(i) + ": " + r.what());
    }
  }
}

}  // namespace

// The directory is read into pieces, the replaced members are placed, and the offsets and sizes
// that result are written back over the old fields.
Bytes rebuildPackBytes(std::span<const uint8_t> original, const std::map<int32_t, Bytes>& members) {
  const ByteView file(original.data(), original.size());
  const auto count = packEntryCount(file);
  const auto layout = count ? chooseLayout(file, *count) : std::nullopt;
  if (!layout) refuse("not a PACK archive the reader serves");
  const uint32_t entry = entryBytes(*layout), nameArea = nameAreaBytes(*layout);
  const uint64_t directoryEnd = kPackDirectoryOffset + uint64_t{entry} * *count;
  // The field reads below are dereferenced without a test, so the whole directory has to lie
  // inside the file first.
  if (directoryEnd > original.size()) refuse("the archive ends inside its directory");
  checkMembers(members, *count);

  Pieces pieces{Bytes(original.begin(), original.end()), {}, {}};
  std::vector<size_t> pieceOf;
  for (uint32_t i = 0; i < *count; ++i) {
    // After its name area an entry holds the member's offset, then its size 4 bytes further on.
    const uint64_t fields = kPackDirectoryOffset + uint64_t{entry} * i + nameArea;
    pieces.start.push_back(*file.u32(fields));
    pieces.length.push_back(*file.u32(fields + 4));
    pieceOf.push_back(i);
  }
  for (const auto& [i, bytes] : members) {
    if (bytes.size() > UINT32_MAX) refuse(memberText(i) + " is larger than the directory's 32-bit sizes can say");
    // Placing new bytes at such an offset would overwrite directory entries. Only replaced members
    // are tested; others may keep an odd offset.
    if (pieces.start[static_cast<size_t>(i)] < directoryEnd) refuse(memberText(i) + " lies inside the directory");
  }
  placeMembers(pieces, members, pieceOf);
  // Every entry is written, not just the replaced ones, because placing one member can move
  // others. A member that stayed gets its old values again.
  for (uint32_t i = 0; i < *count; ++i) {
    if (pieces.start[i] > UINT32_MAX)
      refuse(memberText(static_cast<int32_t>(i)) + " would lie past the 32-bit offsets");
    const uint64_t fields = kPackDirectoryOffset + uint64_t{entry} * i + nameArea;
    writers::setU32(pieces.data, fields, static_cast<uint32_t>(pieces.start[i]));
    writers::setU32(pieces.data, fields + 4, static_cast<uint32_t>(pieces.length[i]));
  }
  // The move is spelled out because a member of a local object would otherwise be copied on
  // return.
  return std::move(pieces.data);
}

std::vector<TexEntry> readTexIndex(std::span<const uint8_t> index) {
  std::vector<TexEntry> entries;
  if (decodeIndex(ByteView(index.data(), index.size()), entries) != IndexVerdict::Ok) refuse("not a TEX index");
  return entries;
}

// Members that share a data file give its number once, so that file is rebuilt once with all its
// edits. The check here also covers the subscripts in rebuildTexDataFile.
std::set<int32_t> texFileNumbers(const std::vector<TexEntry>& entries, const std::map<int32_t, Bytes>& members) {
  checkMembers(members, entries.size());
  std::set<int32_t> numbers;
  for (const auto& [i, bytes] : members) numbers.insert(entries[static_cast<size_t>(i)].fileNumber);
  return numbers;
}

// One data file: its members' pieces, the replaced ones placed, the index
// fields of every member in it written where they moved.
Bytes rebuildTexDataFile(const Bytes& dataFile, int32_t number, const std::vector<TexEntry>& entries,
                         const std::map<int32_t, Bytes>& members, Bytes& index) {
  Pieces pieces{dataFile, {}, {}};
  // pieceOf goes from member to piece, inFile from piece to member. With file numbers 0, 1, 0 and
  // number 0, inFile is {0, 2} and pieceOf[2] is 1. Members of other files keep a meaningless 0
  // and must not be placed.
  std::vector<size_t> pieceOf(entries.size());
  std::vector<size_t> inFile;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].fileNumber != number) continue;
    pieceOf[i] = pieces.start.size();
    inFile.push_back(i);
    pieces.start.push_back(entries[i].dataOffset);
    pieces.length.push_back(entries[i].dataSize);
  }
  std::map<int32_t, Bytes> stored;  // each replaced member without its lead word
  for (const auto& [i, block] : members) {
    if (entries[static_cast<size_t>(i)].fileNumber != number) continue;
    // The lead word is kept in the index and only the rest in the data file: a 20-byte block
    // stores 16 bytes. This test also keeps the subtraction on the next line from wrapping.
    if (block.size() < 4) refuse(memberText(i) + " is shorter than its 4-byte lead word");
    if (block.size() - 4 > kTexLargestDataSize) refuse(memberText(i) + " is larger than the index's sizes can say");
    stored[i] = Bytes(block.begin() + 4, block.end());
    writers::setU32(index, entries[static_cast<size_t>(i)].nameOffset + entries[static_cast<size_t>(i)].nameBytes + 8,
                    loadU32(block.data()));
  }
  placeMembers(pieces, stored, pieceOf);
  // Here k counts pieces, and inFile[k] gives the member whose index fields follow.
  for (size_t k = 0; k < inFile.size(); ++k) {
    const TexEntry& e = entries[inFile[k]];
    if (pieces.start[k] > UINT32_MAX)
      refuse(memberText(static_cast<int32_t>(inFile[k])) + " would lie past the 32-bit offsets of its data file");
    writers::setU32(index, e.nameOffset + e.nameBytes + 4, static_cast<uint32_t>(pieces.start[k]));
    writers::setU32(index, e.nameOffset + e.nameBytes + 12, static_cast<uint32_t>(pieces.length[k]));
  }
  return std::move(pieces.data);
}

TexFiles rebuildTexFiles(const TexFiles& original, const std::map<int32_t, Bytes>& members) {
  // Entries are read once from the original index. Their name positions stay valid throughout,
  // since the rebuild overwrites fields in place and never changes the index's length.
  const std::vector<TexEntry> entries = readTexIndex(original.index);
  TexFiles out{original.index, {}};
  for (int32_t number : texFileNumbers(entries, members)) {
    const auto file = original.dataFiles.find(number);
    if (file == original.dataFiles.end())
      refuse("the data file " + writers::texDataFileName(number) + " was not given");
    // out.index is passed by reference, so the changes for each data file add up in one index.
    out.dataFiles[number] = rebuildTexDataFile(file->second, number, entries, members, out.index);
  }
  return out;
}

}  // namespace plughost::rebuild
