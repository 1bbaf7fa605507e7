// Packed sheets: a signed 32-bit declared length, a zlib stream of the sheet,
// and any bytes after the stream's end, which the reader never reaches and
// which follow the new stream as they stand.
#include <zlib.h>

#include "sheet_format.h"
#include "sheet_parts.h"
#include "sheet_unpack.h"
#include "sheet_writer.h"

namespace plughost::rebuild {

namespace {

// How many bytes of the stream inflate takes up to its end, or nothing when
// it does not end.
std::optional<uint64_t> streamLength(const uint8_t* stream, uint32_t length) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = const_cast<Bytef*>(stream);  // zlib reads it only
  z.avail_in = length;
  std::vector<uint8_t> scratch(64 * 1024);
  int code = Z_OK;
  while (code == Z_OK) {
    z.next_out = scratch.data();
    z.avail_out = static_cast<uInt>(scratch.size());
    code = inflate(&z, Z_NO_FLUSH);
  }
  const uint64_t used = z.total_in;
  inflateEnd(&z);
  if (code != Z_STREAM_END) return std::nullopt;
  return used;
}

// The level zlib records in a stream's header (0 to 3), as the level that
// writes it again: 1, 5, 6 (the default) or 9.
int levelOf(const uint8_t* stream) {
  static constexpr int kLevels[4] = {1, 5, 6, 9};
  return kLevels[(stream[1] >> 6) & 3];
}

}  // namespace

Draft rebuildPackedSheet(std::span<const uint8_t> original, const FrameEdits& edits, const MapOptions& options) {
  const ByteView file(original.data(), original.size());
  const auto declared = file.i32(0);
  if (!declared || original.size() < kPackedMinimum || original.size() - 4 > INT32_MAX) refuse("not a packed sheet");
  const uint8_t* stream = original.data() + 4;
  const auto length = static_cast<uint32_t>(original.size() - 4);
  StreamInMemory pieces(ByteView(stream, length));
  auto unpacked = unpackSheet(pieces, length, *declared);
  // Only a stream known to end within the declared length is walked again.
  const auto used = unpacked ? streamLength(stream, length) : std::nullopt;
  if (!used) refuse("the sheet's stream does not unpack within its declared length");
  const Bytes sheet(unpacked->data(), unpacked->data() + unpacked->size());
  unpacked = std::nullopt;

  Draft draft;
  const auto header = readSheetHeader(ByteView(sheet.data(), sheet.size()));
  if (!header || !header->accepted() || header->frameCount < 0) refuse("not a sheet the reader serves");
  if (edits.empty()) {
    draft.bytes.assign(original.begin(), original.end());
    return draft;
  }
  const Bytes rebuilt = header->kind == static_cast<uint8_t>(SheetKind::Atlas4444)
                            ? rebuildAtlasSheet(sheet, edits, options, draft)
                            : rebuildSpanSheet(sheet, edits, options, draft);
  // The room the original declared beyond its sheet is kept.
  const int64_t newDeclared =
      int64_t{*declared} - static_cast<int64_t>(sheet.size()) + static_cast<int64_t>(rebuilt.size());
  if (newDeclared > INT32_MAX) refuse("the sheet would be larger than its 32-bit declared length can say");
  draft.bytes = writers::packSheet(rebuilt, static_cast<int32_t>(newDeclared), levelOf(stream));
  draft.bytes.insert(draft.bytes.end(), stream + *used, stream + length);
  draft.summary.framesEdited = static_cast<uint32_t>(draft.expected.size());
  return draft;
}

}  // namespace plughost::rebuild
