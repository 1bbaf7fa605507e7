/*
 * Gives tests the content of a PNG as separate decoders see it, and writes PNGs for them. Either
 * libpng runs in process, where a public function opens the file, a helper does the coding and the
 * file is closed on success or failure, or a tool runs through runCommand and its exit status
 * decides. No state is kept between calls.
 */
#include "png_readback.h"

#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <map>

namespace readback {

namespace fs = std::filesystem;

bool haveTool(const char* path) { return access(path, X_OK) == 0; }

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Reads in blocks until fread gives 0, so zero bytes in the output survive. Output counts only if
// the command ends with status 0; a silent success gives an empty vector, not nullopt.
std::optional<Bytes> runCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  Bytes out;
  uint8_t buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.insert(out.end(), buffer, buffer + got);
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
}

namespace {

bool decodeRaw(std::FILE* file, Png& png) {
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  // libpng reports an error by jumping back here with a nonzero value. p and info are set before
  // this point and stay unchanged until destroyed, so the cleanup can rely on them.
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_read_struct(&p, &info, nullptr);
    return false;
  }
  png_init_io(p, file);
  png_read_info(p, info);
  png.width = png_get_image_width(p, info);
  png.height = png_get_image_height(p, info);
  png.colourType = png_get_color_type(p, info);
  png.bitDepth = png_get_bit_depth(p, info);
  png_colorp plte = nullptr;
  int entries = 0;
  if (png_get_PLTE(p, info, &plte, &entries) & PNG_INFO_PLTE)
    for (int i = 0; i < entries; ++i) png.palette.push_back({plte[i].red, plte[i].green, plte[i].blue});
  png_bytep alphas = nullptr;
  int alphaCount = 0;
  if (png_get_tRNS(p, info, &alphas, &alphaCount, nullptr) & PNG_INFO_tRNS) {
    png.hasTrns = true;
    // Only a paletted file has an alpha per entry, possibly fewer than the palette has colours.
    // For grey and truecolour, tRNS is one transparent colour, noted just by hasTrns.
    if (png.colourType == PNG_COLOR_TYPE_PALETTE) png.alphas.assign(alphas, alphas + alphaCount);
  }
  // Rows fill whole bytes: 10 pixels of 4 bits take 5 bytes, 5 pixels of 1 bit take 1.
  const size_t stride = png_get_rowbytes(p, info);
  png.pixels.assign(stride * png.height, 0);
  for (uint32_t y = 0; y < png.height; ++y) png_read_row(p, png.pixels.data() + y * stride, nullptr);
  png_read_end(p, nullptr);
  png_destroy_read_struct(&p, &info, nullptr);
  return true;
}

}  // namespace

std::optional<Png> readPng(const fs::path& path) {
  Png png;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  const bool ok = decodeRaw(file, png);
  std::fclose(file);
  if (!ok) return std::nullopt;
  // This second read uses libpng's simplified API, which opens the path itself. The format must be
  // set between begin and finish, as the size depends on it: 3 x 2 pixels of RGBA need 24 bytes.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  png.rgba.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, png.rgba.data(), 0, nullptr)) return std::nullopt;
  return png;
}

namespace {

bool decodeRgba8(std::FILE* file, Bytes& rgba) {
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_read_struct(&p, &info, nullptr);
    return false;
  }
  png_init_io(p, file);
  png_read_info(p, info);
  png_set_expand(p);
  png_set_scale_16(p);
  png_set_gray_to_rgb(p);
  // Adds opaque alpha only where there is no alpha channel yet, so one expanded from tRNS is kept.
  png_set_add_alpha(p, 0xff, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(p);
  // Must follow the transformations and precede png_get_rowbytes, which then counts RGBA: 10
  // pixels of 4 bits grow from 5 to 40 bytes.
  png_read_update_info(p, info);
  const uint32_t height = png_get_image_height(p, info);
  const size_t stride = png_get_rowbytes(p, info);
  rgba.assign(stride * height, 0);
  // Adam7 takes 7 passes, other files 1. The passes share the row buffers because each adds its
  // pixels to the earlier ones.
  for (int pass = 0; pass < passes; ++pass)
    for (uint32_t y = 0; y < height; ++y) png_read_row(p, rgba.data() + y * stride, nullptr);
  png_read_end(p, nullptr);
  png_destroy_read_struct(&p, &info, nullptr);
  return true;
}

bool encode(std::FILE* file, const LibpngImage& image) {
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_write_struct(&p, &info);
    return false;
  }
  png_init_io(p, file);
  png_set_IHDR(p, info, image.width, image.height, image.bitDepth, image.colourType,
               image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(p, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  std::vector<png_color> palette;
  for (const auto& [r, g, b] : image.palette) palette.push_back({r, g, b});
  if (!palette.empty()) png_set_PLTE(p, info, palette.data(), static_cast<int>(palette.size()));
  // A paletted image passes its alphas; grey and truecolour pass one colour in key with a count of
  // 0. The field order is index, red, green, blue, gray.
  png_color_16 key{};
  if (image.grey) key.gray = *image.grey;
  if (image.rgb) key = {0, (*image.rgb)[0], (*image.rgb)[1], (*image.rgb)[2], 0};
  if (!image.alphas.empty() || image.grey || image.rgb)
    png_set_tRNS(p, info, image.alphas.empty() ? nullptr : image.alphas.data(), static_cast<int>(image.alphas.size()),
                 &key);
  png_write_info(p, info);
  // Needs a nonzero height and rows of equal size: 40 bytes in 8 rows give 5 a row.
  const size_t stride = image.rows.size() / image.height;
  std::vector<png_bytep> rows;
  for (uint32_t y = 0; y < image.height; ++y) rows.push_back(const_cast<png_bytep>(image.rows.data() + y * stride));
  png_write_image(p, rows.data());
  png_write_end(p, nullptr);
  png_destroy_write_struct(&p, &info);
  return true;
}

}  // namespace

std::optional<Bytes> libpngRgba8(const fs::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  Bytes rgba;
  const bool ok = decodeRgba8(file, rgba);
  std::fclose(file);
  if (!ok) return std::nullopt;
  return rgba;
}

bool writeWithLibpng(const fs::path& path, const LibpngImage& image) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = encode(file, image);
  // fclose runs first, so the file is closed even after a failed encode; it can itself fail while
  // flushing the last bytes.
  return std::fclose(file) == 0 && ok;
}

std::optional<Bytes> magickRgba(const fs::path& path, const std::string& crop) {
  return runCommand(std::string(kConvert) + " " + quoted(path) + (crop.empty() ? "" : " -crop " + crop) +
                    " -depth 8 rgba:-");
}

bool pngcheckPasses(const fs::path& path) {
  return runCommand(std::string(kPngcheck) + " -q " + quoted(path) + " 2>&1").has_value();
}

std::vector<std::pair<fs::path, std::string>> apngdisFrames(const fs::path& file) {
  if (!runCommand(std::string(kApngdis) + " " + quoted(file) + " >/dev/null")) return {};
  // Sorted by number, since directory order is unspecified and as text 10 would come before 2.
  std::map<unsigned long, std::pair<fs::path, std::string>> frames;
  const std::string prefix = "apngframe", suffix = ".png";
  for (const fs::directory_entry& entry : fs::directory_iterator(file.parent_path())) {
    const std::string leaf = entry.path().filename().string();
    if (leaf.size() <= prefix.size() + suffix.size() || leaf.compare(0, prefix.size(), prefix) != 0 ||
        leaf.compare(leaf.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    // For apngframe12.png, 15 - 9 - 4 leaves the 2 characters "12"; the length test above rules
    // out an empty rest.
    const std::string digits = leaf.substr(prefix.size(), leaf.size() - prefix.size() - suffix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
    fs::path text = entry.path();
    text.replace_extension(".txt");
    std::ifstream in(text);
    std::string delay;
    std::getline(in, delay);
    frames[std::stoul(digits)] = {entry.path(), delay};
  }
  std::vector<std::pair<fs::path, std::string>> out;
  for (auto& [index, frame] : frames) out.push_back(frame);
  return out;
}

}  // namespace readback
