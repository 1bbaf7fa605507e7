/*
 * Checks an image, encodes it with libpng to an open stream and flushes the result. writePng turns
 * away what encode could not handle, and encode relies on those checks for its pointers and row
 * size. A libpng failure travels from onError by a long jump back into encode, leaving its text in
 * the ErrorSink from which writePng builds its error. The stream stays open and belongs to the
 * caller.
 */
#include "png_write.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace plughost {

namespace {

struct ErrorSink {
  char message[256];
};

// libpng requires that its error handler does not return. The text is copied first, cut to 255
// characters and a terminator, and the jump then lands at the setjmp in encode.
void onError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<ErrorSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", message);
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Everything between setjmp and the last libpng call is plain C data, so the
// long jump of an error skips no destructor.
bool encode(std::FILE* file, const PixelView& image, int level, ErrorSink& sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onError, onWarning);
  if (png == nullptr) {
    std::snprintf(sink.message, sizeof sink.message, "libpng cannot start");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(sink.message, sizeof sink.message, "libpng cannot start");
    return false;
  }
  // Reached a second time, with a nonzero result, after the jump of onError. png and info are set
  // before this point and stay unchanged until the final destroy, so both still hold good values
  // for the clean-up.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_compression_level(png, level);
  const int colourType = image.type == ColourType::Indexed ? PNG_COLOR_TYPE_PALETTE
                         : image.type == ColourType::Rgb   ? PNG_COLOR_TYPE_RGB
                                                           : PNG_COLOR_TYPE_RGBA;
  // Paletted rows gain little from filters; the others use one cheap filter
  // at fast levels and libpng's choice otherwise.
  png_set_filter(png, 0,
                 image.type == ColourType::Indexed ? PNG_FILTER_NONE
                 : level <= 3                      ? PNG_FILTER_SUB
                                                   : PNG_ALL_FILTERS);
  png_set_IHDR(png, info, image.width, image.height, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  if (image.type == ColourType::Indexed) {
    for (int i = 0; i < 256; ++i) {
      // Source entries take four bytes and the first is passed over: entry 2 starts at byte 8,
      // with red at 9, green at 10 and blue at 11. The loop reads 256 entries, so the palette must
      // hold 1024 bytes.
      palette[i].red = image.palette[4 * i + 1];
      palette[i].green = image.palette[4 * i + 2];
      palette[i].blue = image.palette[4 * i + 3];
    }
    png_set_PLTE(png, info, palette, 256);
  }
  png_write_info(png, info);
  // Rows lie end to end without fill bytes. The offset is computed in size_t because y * stride
  // can pass 32 bits in a large image.
  const size_t stride = static_cast<size_t>(image.width) * static_cast<size_t>(bytesPerPixel(image.type));
  for (uint32_t y = 0; y < image.height; ++y) png_write_row(png, image.pixels + static_cast<size_t>(y) * stride);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool writePng(std::FILE* file, const PixelView& image, int level, std::string& error) {
  if (image.width == 0 || image.height == 0 || image.width > 0x7fffffff || image.height > 0x7fffffff ||
      image.pixels == nullptr || (image.type == ColourType::Indexed && image.palette == nullptr) ||
      bytesPerPixel(image.type) == 0) {
    error = "image cannot be written as PNG";
    return false;
  }
  ErrorSink sink{};
  // Levels outside the range are pulled in: -1 becomes 0 and 12 becomes 9.
  if (!encode(file, image, level < 0 ? 0 : level > 9 ? 9 : level, sink)) {
    error = std::string("PNG: ") + sink.message;
    return false;
  }
  // Buffered bytes may fail only on their way to the system, so success is reported after the
  // flush.
  if (std::fflush(file) != 0 || std::ferror(file)) {
    error = std::string("write: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace plughost
