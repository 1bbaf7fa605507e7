// orva-pictureset: writes the bitmaps of the PNG benchmark, from one seed,
// in four folders whose pictures a PNG encoder meets in games:
//   smooth/   24-bit ramps, radial gradients and plasma (512 x 512)
//   art/      24-bit icon-like art: shaded, outlined, anti-aliased shapes on
//             a gradient (384 to 512 px a side)
//   sprites/  8-bit sprites: shapes of few palette entries on entry 0,
//             some dithered (64 to 256 px a side)
//   noisy/    24-bit smooth pictures under grain, as scans and photographs
//             have (512 x 512)
//   orva-pictureset DIR [--count N] [--seed S]   (N pictures of each kind)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bitmap_writer.h"
#include "file_output.h"

namespace {

using plughost::writers::Bytes;

class Maker {
 public:
  explicit Maker(uint32_t seed) : random_(seed) {}
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  double unit() { return std::uniform_real_distribution<double>(0, 1)(random_); }
  double normal() { return std::normal_distribution<double>(0, 1)(random_); }

 private:
  std::mt19937 random_;
};

uint8_t clampByte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

// A colour picture as doubles, red, green, blue a pixel.
struct Canvas {
  int width, height;
  std::vector<double> rgb;
  Canvas(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3) {}
  double* at(int x, int y) { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
  Bytes bytes() const {
    Bytes out(rgb.size());
    for (size_t i = 0; i < rgb.size(); ++i) out[i] = clampByte(rgb[i]);
    return out;
  }
};

struct Colour {
  double r, g, b;
};
Colour randomColour(Maker& m) { return {m.unit() * 255, m.unit() * 255, m.unit() * 255}; }

// One of four smooth kinds, by n: linear ramp, radial gradient, plasma of
// sines, bilinear blend of four corners.
Canvas smooth(Maker& m, int n) {
  Canvas c(512, 512);
  const Colour a = randomColour(m), b = randomColour(m), d = randomColour(m), e = randomColour(m);
  const double angle = m.unit() * 6.283, cx = m.unit() * 512, cy = m.unit() * 512, f1 = 0.005 + m.unit() * 0.03,
               f2 = 0.005 + m.unit() * 0.03;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      double t = 0, u = 0;
      switch (n % 4) {
        case 0: t = std::fmod(std::abs((x * std::cos(angle) + y * std::sin(angle)) / 512), 1.0); break;
        case 1: t = std::min(1.0, std::hypot(x - cx, y - cy) / 400); break;
        case 2: t = 0.5 + 0.25 * std::sin(x * f1) + 0.25 * std::sin(y * f2 + x * f1 * 0.5); break;
        default: t = x / 511.0, u = y / 511.0; break;
      }
      double* p = c.at(x, y);
      if (n % 4 == 3) {
        p[0] = (a.r * (1 - t) + b.r * t) * (1 - u) + (d.r * (1 - t) + e.r * t) * u;
        p[1] = (a.g * (1 - t) + b.g * t) * (1 - u) + (d.g * (1 - t) + e.g * t) * u;
        p[2] = (a.b * (1 - t) + b.b * t) * (1 - u) + (d.b * (1 - t) + e.b * t) * u;
      } else {
        p[0] = a.r * (1 - t) + b.r * t;
        p[1] = a.g * (1 - t) + b.g * t;
        p[2] = a.b * (1 - t) + b.b * t;
      }
    }
  return c;
}

// Coverage of a pixel by a disc or a box, anti-aliased over one pixel.
double coverage(bool disc, double x, double y, double cx, double cy, double r) {
  const double distance = disc ? std::hypot(x - cx, y - cy) - r : std::max(std::abs(x - cx), std::abs(y - cy)) - r;
  return std::clamp(0.5 - distance, 0.0, 1.0);
}

// A gradient background and shapes: flat or shaded fill, a dark outline.
Canvas art(Maker& m) {
  const int side = m.between(384, 512);
  Canvas c(side, side);
  const Colour top = randomColour(m), bottom = randomColour(m);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const double t = y / double(side - 1);
      double* p = c.at(x, y);
      p[0] = top.r * (1 - t) + bottom.r * t, p[1] = top.g * (1 - t) + bottom.g * t,
      p[2] = top.b * (1 - t) + bottom.b * t;
    }
  const int shapes = m.between(3, 8);
  for (int s = 0; s < shapes; ++s) {
    const bool disc = m.between(0, 1) == 0, shaded = m.between(0, 1) == 0;
    const double r = side * (0.05 + m.unit() * 0.2), cx = m.unit() * side, cy = m.unit() * side,
                 border = 1 + m.unit() * 3;
    const Colour fill = randomColour(m);
    const int x0 = std::max(0, int(cx - r - border - 2)), x1 = std::min(side - 1, int(cx + r + border + 2));
    const int y0 = std::max(0, int(cy - r - border - 2)), y1 = std::min(side - 1, int(cy + r + border + 2));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const double outer = coverage(disc, x, y, cx, cy, r + border), inner = coverage(disc, x, y, cx, cy, r);
        const double light = shaded ? 1.2 - 0.6 * ((x - cx + y - cy) / (2 * r) + 0.5) : 1.0;
        double* p = c.at(x, y);
        const double fillRgb[3] = {fill.r * light, fill.g * light, fill.b * light};
        for (int k = 0; k < 3; ++k) {
          const double outlined = p[k] * (1 - outer) + 20 * outer;
          p[k] = outlined * (1 - inner) + fillRgb[k] * inner;
        }
      }
  }
  return c;
}

// An 8-bit sprite: entry 0 around shapes drawn from ramps of few entries.
plughost::writers::Bitmap sprite(Maker& m) {
  plughost::writers::Bitmap b;
  b.bitsPerPixel = 8;
  b.width = m.between(64, 256);
  b.height = m.between(64, 256);
  b.colours.push_back({255, 0, 255});
  for (int ramp = 0; ramp < 15; ++ramp) {
    const Colour c = randomColour(m);
    for (int k = 0; k < 17; ++k) {
      const double l = 0.3 + k * 0.05;
      b.colours.push_back({clampByte(c.r * l), clampByte(c.g * l), clampByte(c.b * l)});
    }
  }
  b.pixels.assign(static_cast<size_t>(b.width) * b.height, 0);
  const int shapes = m.between(2, 6);
  for (int s = 0; s < shapes; ++s) {
    const bool disc = m.between(0, 1) == 0, dithered = m.between(0, 2) == 0;
    const int ramp = m.between(0, 14);
    const double r = std::min(b.width, b.height) * (0.1 + m.unit() * 0.3), cx = m.unit() * b.width,
                 cy = m.unit() * b.height;
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x) {
        if (coverage(disc, x, y, cx, cy, r) < 0.5) continue;
        const double shade = std::clamp(1.0 - ((x - cx) + (y - cy)) / (2 * r), 0.0, 1.99) * 8;
        int k = static_cast<int>(shade) + (dithered && (x + y) % 2 ? 1 : 0);
        if (coverage(disc, x, y, cx, cy, r - 1) < 0.5) k = 0;  // the outline: the ramp's darkest
        b.pixels[static_cast<size_t>(y) * b.width + x] = static_cast<uint8_t>(1 + ramp * 17 + std::min(k, 16));
      }
  }
  return b;
}

// A smooth picture under grain of a random strength.
Canvas noisy(Maker& m, int n) {
  Canvas c = smooth(m, n);
  const double grain = 4 + m.unit() * 28;
  for (double& v : c.rgb) v += m.normal() * grain;
  return c;
}

plughost::writers::Bitmap truecolour(const Canvas& c) {
  plughost::writers::Bitmap b;
  b.width = c.width;
  b.height = c.height;
  b.pixels = c.bytes();
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  int count = 24;
  uint32_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--count" && i + 1 < argc) {
      count = std::atoi(argv[++i]);
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (folder.empty() && !arg.starts_with("-")) {
      folder = arg;
    } else {
      folder.clear();
      break;
    }
  }
  if (folder.empty() || count <= 0) {
    std::fprintf(stderr, "usage: orva-pictureset DIR [--count N] [--seed S]\n");
    return 2;
  }
  Maker m(seed);
  std::string error;
  auto write = [&](const char* kind, int n, const plughost::writers::Bitmap& b) {
    char name[64];
    std::snprintf(name, sizeof name, "%s/%s%03d.bmp", kind, kind, n);
    return plughost::writers::writeFileMakingFolders(std::filesystem::path(folder) / name,
                                                     plughost::writers::writeBitmap(b), error);
  };
  for (int n = 0; n < count; ++n) {
    if (!write("smooth", n, truecolour(smooth(m, n))) || !write("art", n, truecolour(art(m))) ||
        !write("sprites", n, sprite(m)) || !write("noisy", n, truecolour(noisy(m, n)))) {
      std::fprintf(stderr, "orva-pictureset: %s\n", error.c_str());
      return 1;
    }
  }
  std::printf("%d pictures of each kind in %s\n", count, folder.c_str());
  return 0;
}
