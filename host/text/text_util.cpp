#include "text_util.h"

#include <cstdio>

namespace plughost {

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // One sequence at a time, so that invalid bytes can be shown as they are.
    const auto b = static_cast<unsigned char>(text[i]);
    char32_t cp = 0;
    const size_t len = utf8::decodeAt(text, i, cp);
    char buffer[16];
    if (len == 0) {
      std::snprintf(buffer, sizeof buffer, "\\x%02X", b);
      out += buffer;
      ++i;
      continue;
    }
    if (cp < 0x20 || cp == 0x7F) {
      std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(cp));
      out += buffer;
    } else if ((cp >= 0x80 && cp < 0xA0) || isBidiControl(cp)) {
      std::snprintf(buffer, sizeof buffer, "\\u{%04X}", static_cast<unsigned>(cp));
      out += buffer;
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string urlPath(std::string_view path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : path) {
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                       b == '.' || b == '_' || b == '~' || b == '/';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 15];
    }
  }
  return out;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

namespace {

char32_t foldLetter(char32_t cp) {
  // Unicode's simple case folding over the whole of Basic Latin, Latin-1,
  // Latin Extended-A, Greek and Coptic, and Cyrillic: every capital to its
  // small letter, and the small letters with a second capital (micro sign,
  // final sigma, long s, the Greek symbol forms) to the common one. That is
  // at least every pair the file systems of Windows and Wine fold, so no name
  // handed out meets a name on disk that the fold told apart. The dotted
  // capital I and the dotless small i have no simple fold and stay, as they
  // do there. Ranges in order: a shift of every letter, or pairs whose
  // capital is the even (or the odd) one.
  enum class Step : uint8_t { Shift, EvenCapital, OddCapital };
  struct Range {
    char32_t first, last;
    Step step;
    int32_t shift;
  };
  static constexpr Range kRanges[] = {
      {0x41, 0x5A, Step::Shift, 32},
      {0xB5, 0xB5, Step::Shift, 0x3BC - 0xB5},
      {0xC0, 0xD6, Step::Shift, 32},
      {0xD8, 0xDE, Step::Shift, 32},
      {0x100, 0x12F, Step::EvenCapital, 0},
      {0x132, 0x137, Step::EvenCapital, 0},
      {0x139, 0x148, Step::OddCapital, 0},
      {0x14A, 0x177, Step::EvenCapital, 0},
      {0x178, 0x178, Step::Shift, 0xFF - 0x178},
      {0x179, 0x17E, Step::OddCapital, 0},
      {0x17F, 0x17F, Step::Shift, 's' - 0x17F},
      {0x370, 0x373, Step::EvenCapital, 0},
      {0x376, 0x377, Step::EvenCapital, 0},
      {0x37F, 0x37F, Step::Shift, 0x3F3 - 0x37F},
      {0x386, 0x386, Step::Shift, 0x3AC - 0x386},
      {0x388, 0x38A, Step::Shift, 0x3AD - 0x388},
      {0x38C, 0x38C, Step::Shift, 0x3CC - 0x38C},
      {0x38E, 0x38F, Step::Shift, 0x3CD - 0x38E},
      {0x391, 0x3A1, Step::Shift, 32},
      {0x3A3, 0x3AB, Step::Shift, 32},
      {0x3C2, 0x3C2, Step::Shift, 1},
      {0x3CF, 0x3CF, Step::Shift, 0x3D7 - 0x3CF},
      {0x3D0, 0x3D0, Step::Shift, 0x3B2 - 0x3D0},
      {0x3D1, 0x3D1, Step::Shift, 0x3B8 - 0x3D1},
      {0x3D5, 0x3D5, Step::Shift, 0x3C6 - 0x3D5},
      {0x3D6, 0x3D6, Step::Shift, 0x3C0 - 0x3D6},
      {0x3D8, 0x3EF, Step::EvenCapital, 0},
      {0x3F0, 0x3F0, Step::Shift, 0x3BA - 0x3F0},
      {0x3F1, 0x3F1, Step::Shift, 0x3C1 - 0x3F1},
      {0x3F4, 0x3F4, Step::Shift, 0x3B8 - 0x3F4},
      {0x3F5, 0x3F5, Step::Shift, 0x3B5 - 0x3F5},
      {0x3F7, 0x3F7, Step::Shift, 1},
      {0x3F9, 0x3F9, Step::Shift, 0x3F2 - 0x3F9},
      {0x3FA, 0x3FA, Step::Shift, 1},
      {0x3FD, 0x3FF, Step::Shift, 0x37B - 0x3FD},
      {0x400, 0x40F, Step::Shift, 80},
      {0x410, 0x42F, Step::Shift, 32},
      {0x460, 0x481, Step::EvenCapital, 0},
      {0x48A, 0x4BF, Step::EvenCapital, 0},
      {0x4C0, 0x4C0, Step::Shift, 0x4CF - 0x4C0},
      {0x4C1, 0x4CE, Step::OddCapital, 0},
      {0x4D0, 0x4FF, Step::EvenCapital, 0},
  };
  for (const Range& r : kRanges) {
    if (cp < r.first) break;
    if (cp > r.last) continue;
    switch (r.step) {
      case Step::Shift: return static_cast<char32_t>(static_cast<int32_t>(cp) + r.shift);
      case Step::EvenCapital: return cp % 2 == 0 ? cp + 1 : cp;
      case Step::OddCapital: return cp % 2 == 1 ? cp + 1 : cp;
    }
  }
  return cp;
}

}  // namespace

std::string foldCase(std::string_view text) {
  bool plain = true;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) plain = false;
  if (plain) return asciiLower(text);
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : utf8::decode(text)) utf8::append(out, foldLetter(cp));
  return out;
}

std::string lastPart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string hexBytes(std::span<const uint8_t> bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text(2 * bytes.size(), '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    text[2 * i] = digits[bytes[i] >> 4];
    text[2 * i + 1] = digits[bytes[i] & 15];
  }
  return text;
}

bool parseHexBytes(std::string_view text, std::span<uint8_t> out) {
  if (text.size() != 2 * out.size()) return false;
  for (size_t i = 0; i < out.size(); ++i) {
    const int high = hexValue(text[2 * i]), low = hexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

}  // namespace plughost
