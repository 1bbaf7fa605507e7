// The host's PNG decoder on files of its own encoder (level 6), as import
// reads the frames convert wrote. Bound: zlib inflating the same image data
// alone into a fresh buffer, the work no PNG decoder can skip. Peer: libpng's
// simplified reader to RGBA from memory.
#include <png.h>
#include <zlib.h>

#include <string>

#include "harness.h"
#include "png_decode.h"
#include "png_encode.h"
#include "png_expand.h"
#include "png_read_chunks.h"

namespace {

using namespace bench;
using namespace plughost::pictures;

struct Fixture {
  Bytes file;
  Bytes imageData;  // the IDAT chunks joined
  uint64_t inflated = 0;
  Bytes rgba;  // what the picture must decode to
};

// Gradients under noise, as in the other benchmarks' pictures.
Bytes picture(int side, int bytesPerPixel) {
  const size_t n = static_cast<size_t>(side) * side * bytesPerPixel;
  Bytes out = noise(n, 5);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((out[i] & 0x0F) + (i / 3 % 199));
  return out;
}

Bytes libpngRgba(const Bytes& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  expect(png_image_begin_read_from_memory(&image, file.data(), file.size()) != 0, "libpng cannot read the file");
  image.format = PNG_FORMAT_RGBA;
  Bytes out(PNG_IMAGE_SIZE(image));
  expect(png_image_finish_read(&image, nullptr, out.data(), 0, nullptr) != 0, "libpng cannot decode the file");
  return out;
}

Workload pngWorkload(int side, ColourType type) {
  auto fx = std::make_shared<Fixture>();
  const Bytes pixels = picture(side, plughost::bytesPerPixel(type));
  Bytes palette = noise(1024, 9);
  const plughost::PixelView view{static_cast<uint32_t>(side), static_cast<uint32_t>(side), type, pixels.data(),
                                 palette.data()};
  std::string error;
  expect(encodePng(view, {6, {}}, fx->file, error), "the encoder failed");
  PngLayout layout;
  expect(readPngLayout(fx->file.data(), fx->file.size(), layout) == PngError::Ok, "the chunks cannot be read");
  for (const auto& piece : layout.imageData) fx->imageData.insert(fx->imageData.end(), piece.begin(), piece.end());
  fx->inflated = inflatedBytes(layout.header);
  fx->rgba = libpngRgba(fx->file);

  Workload w;
  w.scale = static_cast<double>(side) * side;
  w.bytes = fx->rgba.size() / (type == ColourType::Indexed ? 4 : 1);
  w.plugin = [fx] {
    PngImage image;
    expect(decodePng(fx->file.data(), fx->file.size(), image) == PngError::Ok, "the decoder failed");
  };
  w.verify = [fx] {
    PngImage image;
    expect(decodePng(fx->file.data(), fx->file.size(), image) == PngError::Ok, "the decoder failed");
    expect(image.rgba() == fx->rgba, "the decoder's pixels differ from libpng's");
  };
  w.fresh = [fx] {
    Bytes out(fx->inflated);
    uLongf size = static_cast<uLongf>(out.size());
    expect(uncompress(out.data(), &size, fx->imageData.data(), static_cast<uLong>(fx->imageData.size())) == Z_OK,
           "zlib cannot inflate the image data");
  };
  w.peer = [fx] { libpngRgba(fx->file); };
  w.peerName = "libpng";
  w.boundName = "zlib inflating the image data alone into a fresh buffer";
  w.keep = fx;
  return w;
}

}  // namespace

void registerPngDecode() {
  for (const auto& kind : {std::pair{ColourType::Rgba, "rgba"}, std::pair{ColourType::Rgb, "rgb"},
                           std::pair{ColourType::Indexed, "paletted"}})
    for (int side : {1024, 2048}) {
      const ColourType type = kind.first;  // a structured binding cannot be captured by every compiler
      add(std::string("host PNG decode ") + kind.second, pixelsLabel(side, side),
          [side, type] { return pngWorkload(side, type); });
    }
}
