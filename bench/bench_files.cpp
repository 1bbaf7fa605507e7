// orva-bench-files DIR: the large inputs of the Python benchmark, written
// with the format writers: big.bmp, a 4096 x 4096 24-bit bitmap, and
// big-sheet.dtx, a packed kind-1 sheet of 64 frames of 512 x 512.
#include <cstdio>
#include <filesystem>
#include <string>

#include "bitmap_writer.h"
#include "file_output.h"
#include "sheet_writer.h"

namespace {

// Channels come from the coordinates, each cut to its low byte. The pixel at x 300, y 5 gets 44, 5
// and 41, since 300 xor 5 is 297 and 297 - 256 is 41.
plughost::writers::Bytes bigBitmap() {
  plughost::writers::Bitmap bitmap;
  bitmap.width = 4096;
  bitmap.height = 4096;
  bitmap.pixels.resize(size_t{4096} * 4096 * 3);
  for (size_t y = 0, i = 0; y < 4096; ++y)
    for (size_t x = 0; x < 4096; ++x, i += 3) {
      bitmap.pixels[i] = static_cast<uint8_t>(x);
      bitmap.pixels[i + 1] = static_cast<uint8_t>(y);
      bitmap.pixels[i + 2] = static_cast<uint8_t>(x ^ y);
    }
  return plughost::writers::writeBitmap(bitmap);
}

plughost::writers::Bytes bigSheet() {
  plughost::writers::SpanSheet sheet;
  sheet.kind = 1;
  for (uint16_t f = 0; f < 64; ++f) {
    std::vector<uint16_t> words(size_t{512} * 512);
    // The cast wraps the ramp at 65536: in frame 0, word 9363 would be 65541 and is stored as 5.
    // The frame's term shifts the ramp, so frame 1 starts at 131 and no two frames are alike.
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(i * 7 + f * 131);
    sheet.frames.push_back(plughost::writers::rowSpanFrame(512, 512, plughost::writers::wordBytes(words)));
  }
  return plughost::writers::packSheet(plughost::writers::writeSpanSheet(sheet), {}, 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orva-bench-files DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::string error;
  // The || stops at the first failure, so the sheet is not even built when the bitmap cannot be
  // written, and error still holds the message of the write that failed.
  if (!plughost::writers::writeFileMakingFolders(dir / "big.bmp", bigBitmap(), error) ||
      !plughost::writers::writeFileMakingFolders(dir / "big-sheet.dtx", bigSheet(), error)) {
    std::fprintf(stderr, "orva-bench-files: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
