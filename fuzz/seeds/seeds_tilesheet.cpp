// Seeds of the tilesheet targets: packed sheets of all three kinds, stored and
// deflated, and .dmm images with and without a prefix.
#include "seeds.h"
#include "sheet_writer.h"

namespace seeds {

namespace {

plughost::writers::Bytes pixels(size_t n, uint8_t step) {
  plughost::writers::Bytes out;
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(i * step + 1));
  return out;
}

}  // namespace

void tilesheet() {
  // Kind 0: one tile, two rectangles in it.
  plughost::writers::AtlasSheet atlas;
  atlas.sheetWidth = 256;
  atlas.sheetHeight = 256;
  atlas.frames = {{0, 0, 4, 3}, {250, 253, 6, 3}};
  atlas.tiles.assign(256 * 256, 0);
  for (size_t i = 0; i < atlas.tiles.size(); i += 61) atlas.tiles[i] = static_cast<uint16_t>(i * 2654435761u);
  write("tilesheet_sheet", "atlas.dtx", plughost::writers::packSheet(plughost::writers::writeAtlasSheet(atlas), {}, 9));
  // Unpacked, the atlas without its tiles (a tile alone is 128 KiB): the
  // rectangles then lie outside the sheet image.
  plughost::writers::AtlasSheet bare = atlas;
  bare.sheetWidth = 4;
  bare.sheetHeight = 3;
  bare.tiles.clear();
  write("tilesheet_unpacked", "atlas_bare", plughost::writers::writeAtlasSheet(bare));

  // Kinds 1 and 3 with rows of 20 pixels: runs long enough for the
  // eight-pixels-at-a-time conversion.
  plughost::writers::SpanSheet wide;
  wide.kind = 1;
  wide.frames.push_back(plughost::writers::rowSpanFrame(20, 2, pixels(80, 5)));
  write("tilesheet_sheet", "span565_wide.dtx", plughost::writers::packSheet(plughost::writers::writeSpanSheet(wide)));
  write("tilesheet_unpacked", "span565_wide", plughost::writers::writeSpanSheet(wide));
  std::vector<uint16_t> row;
  for (uint16_t i = 0; i < 40; ++i) row.push_back(static_cast<uint16_t>(i * 1543));
  write("tilesheet_dmm", "wide.dmm", plughost::writers::writeDmm(plughost::writers::rowSpanDmm(20, 2, row)));

  // Kind 1: two frames, one covered row by row, one by two loose spans.
  plughost::writers::SpanSheet rgb;
  rgb.kind = 1;
  rgb.frames.push_back(plughost::writers::rowSpanFrame(3, 2, pixels(12, 7)));
  plughost::writers::SpanFrame loose;
  loose.width = 5;
  loose.height = 4;
  loose.spans = {{1, 0, 3}, {0, 3, 5}};
  loose.pixels = pixels(16, 3);
  rgb.frames.push_back(loose);
  write("tilesheet_sheet", "span565.dtx", plughost::writers::packSheet(plughost::writers::writeSpanSheet(rgb)));
  write("tilesheet_unpacked", "span565", plughost::writers::writeSpanSheet(rgb));
  write("tilesheet_sheet", "span565_stored.dtx",
        plughost::writers::packSheet(plughost::writers::writeSpanSheet(rgb), {}, 0));

  // Kind 2: one indexed frame with a palette.
  plughost::writers::SpanSheet indexed;
  indexed.kind = 2;
  indexed.version = 5;
  for (int i = 0; i < 256; ++i) indexed.palette[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 257);
  indexed.frames.push_back(plughost::writers::rowSpanFrame(4, 3, pixels(12, 11)));
  write("tilesheet_sheet", "indexed.dtx", plughost::writers::packSheet(plughost::writers::writeSpanSheet(indexed)));
  write("tilesheet_unpacked", "indexed", plughost::writers::writeSpanSheet(indexed));

  // .dmm: a plain image, and one behind two prefix entries.
  std::vector<uint16_t> words;
  for (uint16_t i = 0; i < 12; ++i) words.push_back(static_cast<uint16_t>(i * 4099));
  plughost::writers::DmmImage dmm = plughost::writers::rowSpanDmm(4, 3, words);
  write("tilesheet_dmm", "plain.dmm", plughost::writers::writeDmm(dmm));
  dmm.prefixCount = 2;
  dmm.lead0 = 1;
  write("tilesheet_dmm", "prefixed.dmm", plughost::writers::writeDmm(dmm));
}

}  // namespace seeds
