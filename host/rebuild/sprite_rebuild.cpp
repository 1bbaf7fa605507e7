// Sprites: the header, the frame records one after the other, and whatever
// lies between the last record and the end (the palette in the last 1024
// bytes, and any bytes before it) as they stand; an edited frame's record is
// written anew in the file's layout.
#include "colour_map.h"
#include "frame_size.h"
#include "sprite_format.h"
#include "sprite_writer.h"

namespace plughost::rebuild {

namespace {

// Neighbouring entries of starts bound one record, so a file of n frames has n + 1 entries.
struct SpriteFile {
  SpriteLayout layout = SpriteLayout::PlainShort;
  std::vector<uint64_t> starts;  // each record's offset; then the end of the last
  std::vector<Rgb8> palette;
};

SpriteFile readSprite(std::span<const uint8_t> original) {
  const ByteView bytes(original.data(), original.size());
  const auto a = bytes.u8(2), b = bytes.u8(3);
  const auto count = bytes.i16(4);
  const auto layout = a && b ? spriteLayout(*a, *b) : std::nullopt;
  // A count below 1 is refused here because the code below measures the last record from the last
  // frame offset.
  if (!layout || !count || *count < 1) refuse("not a sprite file with frames");
  SpriteHandle walk;
  walk.spriteData = bytes;
  walk.layout = *layout;
  walk.frameCount = *count;
  if (!walkFrames(walk)) refuse("the sprite's frame records do not lie in the file");

  SpriteFile file;
  file.layout = *layout;
  file.starts.assign(walk.frameOffsets.begin(), walk.frameOffsets.end());
  const uint64_t last = file.starts.back();
  // A coded record is 6 bytes plus the 16-bit length at its offset 4, so a length of 100 makes 106
  // bytes; a plain one is 4 bytes plus width times height, so 10 by 20 makes 204. The fields are
  // signed, and a negative total counts as 0 so that the unsigned sum below cannot wrap.
  const int64_t lastLength = isCoded(*layout) ? 6 + int64_t{*bytes.i16(last + 4)}
                                              : 4 + int64_t{*bytes.i16(last)} * int64_t{*bytes.i16(last + 2)};
  file.starts.push_back(last + static_cast<uint64_t>(std::max<int64_t>(lastLength, 0)));
  // Holding each record to at least its head and to an end no later than the palette keeps the
  // offsets in order, which the copies in rebuildSprite rely on.
  for (size_t i = 0; i + 1 < file.starts.size(); ++i)
    if (file.starts[i + 1] < file.starts[i] + frameRecordHead(*layout) || file.starts[i + 1] > walk.paletteOffset)
      refuse(frameText(static_cast<int32_t>(i)) + "'s record does not end before the next record or the palette");
  // Entries lie 4 bytes apart and only the first three bytes are taken: entry 5 is read from
  // paletteOffset + 20.
  for (uint32_t k = 0; k < 256; ++k) {
    const uint8_t* e = bytes.at(walk.paletteOffset + 4 * k, 3);
    file.palette.push_back({e[0], e[1], e[2]});
  }
  return file;
}

Bytes editedRecord(const SpriteFile& file, PaletteMapper& mapper, int32_t frame, const RgbaImage& image,
                   const MapOptions& options, Draft& draft) {
  checkEdit(frame, image, kSpriteSide);
  writers::SpriteFrame record;
  record.width = static_cast<int16_t>(image.width);
  record.height = static_cast<int16_t>(image.height);
  record.indices.reserve(image.pixels.size() / 4);
  mapper.refuseMissing(frame, image, options);
  forEachPixel(frame, image, [&](const Pixel& p) { record.indices.push_back(mapper.map(p, options, draft.summary)); });
  if (isCoded(file.layout)) {
    record.coded = writers::encodeZeroRuns(record.indices);
    // The coded size depends on the picture, so it is known only after encoding: 32767 bytes still
    // fit, 32768 are refused.
    if (record.coded->size() > INT16_MAX)
      refuse(frameText(frame) + ": the coded frame takes " + std::to_string(record.coded->size()) +
             " bytes, more than its 16-bit length can say");
  }
  // The indices are kept uncoded for the later comparison, and the entry also marks this edit as
  // used for the count in rebuildSprite.
  draft.expected[frame] = {static_cast<int32_t>(image.width), static_cast<int32_t>(image.height), ColourType::Indexed,
                           record.indices};
  return writers::spriteFrameRecord(static_cast<writers::SpriteLayout>(file.layout), record);
}

}  // namespace

Draft rebuildSprite(std::span<const uint8_t> original, const FrameEdits& edits, const MapOptions& options) {
  const SpriteFile file = readSprite(original);
  PaletteMapper mapper(file.palette, options.indexZeroTransparent);
  const auto from = [&](uint64_t begin, uint64_t end) {
    return Bytes(original.begin() + static_cast<ptrdiff_t>(begin), original.begin() + static_cast<ptrdiff_t>(end));
  };
  Draft draft;
  draft.bytes = from(0, file.starts.front());
  const auto frames = static_cast<int32_t>(file.starts.size() - 1);
  for (int32_t i = 0; i < frames; ++i) {
    const auto edit = edits.find(i);
    const Bytes record = edit == edits.end() ? from(file.starts[static_cast<size_t>(i)], file.starts[i + 1u])
                                             : editedRecord(file, mapper, i, edit->second, options, draft);
    writers::putBytes(draft.bytes, record);
  }
  writers::putBytes(draft.bytes, from(file.starts.back(), original.size()));
  draft.summary.framesEdited = static_cast<uint32_t>(draft.expected.size());
  // The loop looks up only frames 0 to frames - 1, so an edit outside them is never used: with 5
  // frames and edits for 0 and 7, expected holds one entry against two edits.
  if (edits.size() != draft.expected.size()) refuse("an edit names a frame the sprite does not have");
  return draft;
}

}  // namespace plughost::rebuild
