/*
 * Converts text between UTF-8 and UTF-16, and paths to and from UTF-8 or into a plugin's UTF-16.
 * Text bound for UTF-16 is decoded to code points, which toUtf16 splits into units; utf16ToUtf8
 * joins the units again in one pass. On Windows the UTF-8 path functions use the same two steps
 * with byte escapes turned on, while elsewhere they copy the bytes unchanged.
 */
#include "host_text.h"

#include "utf8.h"

namespace {

std::u16string toUtf16(const std::vector<char32_t>& codePoints) {
  std::u16string out;
  out.reserve(codePoints.size());
  for (char32_t cp : codePoints) {
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600: its upper bits 0x3D give 0xD83D, its low ten bits 0x200 give
      // 0xDE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view text) { return toUtf16(utf8::decode(text)); }

std::string utf16ToUtf8(std::u16string_view text, bool keepBytes) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // Pairs are matched first, so that a low half such as 0xDC80 after a high one is not taken for
    // an escaped byte.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (keepBytes && utf8::isEscapedByte(cp)) {
      out += static_cast<char>(cp - utf8::kEscapedByteBase);
      continue;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;  // a lone surrogate
    }
    utf8::append(out, cp);
  }
  return out;
}

#ifdef _WIN32
std::filesystem::path pathFromUtf8(std::string_view text) {
  const std::u16string wide = toUtf16(utf8::decode(text, true));
  return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
}

std::string pathToUtf8(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  return utf16ToUtf8(std::u16string(wide.begin(), wide.end()), true);
}
#else
std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string pathToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
#endif

std::u16string pluginPath(const std::filesystem::path& path) {
#ifdef _WIN32
  // The plain form: a plugin takes no "\\?\" prefix (and no '/').
  std::u16string out = path.u16string();
  // The longer prefix is tested first, as the shorter one matches it too: \\?\UNC\server\share
  // becomes \\server\share.
  if (out.starts_with(u"\\\\?\\UNC\\"))
    out = u"\\\\" + out.substr(8);
  else if (out.starts_with(u"\\\\?\\"))
    out.erase(0, 4);
  for (auto& c : out)
    if (c == u'/') c = u'\\';
  return out;
#else
  // A name's bytes that are not UTF-8 travel as their lone surrogates, which
  // the Win32 layer turns back into the same bytes.
  std::u16string out = toUtf16(utf8::decode(path.string(), true));
  for (auto& c : out)
    if (c == u'/') c = u'\\';
  return out;
#endif
}
