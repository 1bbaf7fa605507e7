/*
 * Converts between UTF-8 and code points and rewrites text for a terminal, HTML or a URL. The
 * functions keep no state and build a new string or vector, except appendUtf8, which extends the
 * caller's string. printable relies on decodeUtf8 to judge one sequence at a time, while the HTML,
 * URL and lower-casing functions work byte by byte and pass malformed UTF-8 through their own
 * rules without an error.
 */
#include "text_util.h"

#include <cstdio>

namespace plughost {

std::vector<char32_t> decodeUtf8(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    size_t len = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2, cp = b & 0x1F, minimum = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, cp = b & 0x0F, minimum = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, cp = b & 0x07, minimum = 0x10000;
    }
    // A stray continuation byte or a lead byte from 0xF8 up leaves len at 0. Because i is below
    // the size, the subtraction cannot wrap, and a sequence cut off by the end is refused before
    // its bytes are read.
    bool valid = len != 0 && len <= text.size() - i;
    for (size_t k = 1; valid && k < len; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 would decode to 0, below 0x80. Surrogates and
    // values past 0x10FFFF are not characters either.
    if (valid && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))) valid = false;
    if (!valid) {
      out.push_back(0xFFFD);
      // Only the lead byte is consumed, so E2 82 41 gives U+FFFD twice and then 'A'; skipping all
      // three would swallow the letter.
      ++i;  // resynchronise on the next byte
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

bool isBidiControl(char32_t cp) {
  return cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // Decode one sequence at a time so that invalid bytes can be shown as they are.
    const auto b = static_cast<unsigned char>(text[i]);
    const size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    const auto decoded = len != 0 && len <= text.size() - i ? decodeUtf8(text.substr(i, len)) : std::vector<char32_t>{};
    char buffer[16];
    // A cut-off or impossible lead byte gives an empty result, and a broken sequence gives several
    // elements. A genuine U+FFFD in the text is the three bytes EF BF BD, hence the exception for
    // length 3.
    if (decoded.size() != 1 || (decoded[0] == 0xFFFD && len != 3)) {
      std::snprintf(buffer, sizeof buffer, "\\x%02X", b);
      out += buffer;
      ++i;
      continue;
    }
    const char32_t cp = decoded[0];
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
    // The unsigned value keeps the shift below from giving a negative index where char is signed.
    // A space becomes %20, and '%' itself becomes %25.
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

// Bytes outside A to Z stay as they are, whatever the locale, so UTF-8 sequences and the length
// are preserved.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace plughost
