/*
 * Parses a JSON text by recursive descent, with a single position that moves forward through the
 * text. The first character of a value selects how it is read, and objects and arrays call the
 * same routine for what they contain. A failure at any depth passes up as false and ends the
 * parse, so the caller gets either a complete document or nothing.
 */
#include "json_read.h"

#include <cstdlib>

#include "utf8.h"

namespace {

// Holds a reference to the text, which must outlive the reader. The position never passes the end
// of the text; the subtraction in hex4 relies on that.
class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  bool document(Json& out) {
    if (!value(out)) return false;
    space();
    return at_ == text_.size();
  }

 private:
  void space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
      ++at_;
  }
  // Skips white space first, and that stays skipped even if the character is not there.
  bool take(char c) {
    space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Moves only on a full match and skips no space. It does not look at what follows: in "truex" it
  // accepts "true", and the caller then fails on the x.
  bool word(const char* w) {
    const std::string s(w);
    if (text_.compare(at_, s.size(), s) != 0) return false;
    at_ += s.size();
    return true;
  }
  bool hex4(unsigned& out) {
    if (text_.size() - at_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return false;
      out = out << 4 | static_cast<unsigned>(d);
    }
    return true;
  }
  bool string(std::string& out) {
    if (!take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;  // raw control characters are not allowed
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ == text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned code;
          if (!hex4(code)) return false;
          if (code >= 0xd800 && code < 0xdc00) {
            unsigned low;
            if (!word("\\u") || !hex4(low) || low < 0xdc00 || low >= 0xe000) return false;
            // Two escapes form one character above 0xFFFF: d83d and de00 give 0x10000 + (0x3d <<
            // 10) + 0x200 = 0x1f600. A high half without its low half, or a low half alone, is
            // refused.
            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
          } else if (code >= 0xdc00 && code < 0xe000) {
            return false;
          }
          utf8::append(out, code);
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool value(Json& out) {
    space();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') {
      ++at_;
      out.kind = Json::Kind::Object;
      if (take('}')) return true;
      do {
        std::string key;
        Json member;
        if (!string(key) || !take(':') || !value(member)) return false;
        // emplace reports a key that is already present, so a repeated key fails the parse instead
        // of one value winning silently.
        if (!out.members.emplace(key, std::move(member)).second) return false;
      } while (take(','));
      return take('}');
    }
    if (c == '[') {
      ++at_;
      out.kind = Json::Kind::Array;
      if (take(']')) return true;
      do {
        out.items.emplace_back();
        // Read in place into the new last item. After a comma another value is required, so "[1,]"
        // fails here on the bracket.
        if (!value(out.items.back())) return false;
      } while (take(','));
      return take(']');
    }
    if (c == '"') {
      out.kind = Json::Kind::String;
      return string(out.text);
    }
    if (word("true") || word("false")) {
      out.kind = Json::Kind::Bool;
      // Both words end in e; the letter before it is u in "true" and s in "false".
      out.boolean = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u';
      return true;
    }
    // Nothing is set for null, so out keeps the kind it was constructed with.
    if (word("null")) return true;
    const char* start = text_.c_str() + at_;
    char* end = nullptr;
    out.number = std::strtod(start, &end);
    // If strtod consumed nothing, the character starts no value at all. This also catches a stray
    // bracket or comma.
    if (end == start) return false;
    out.kind = Json::Kind::Number;
    at_ += static_cast<size_t>(end - start);
    return true;
  }

  const std::string& text_;
  size_t at_ = 0;
};

}  // namespace

std::optional<Json> parseJson(const std::string& text) {
  Json out;
  if (!Reader(text).document(out)) return std::nullopt;
  return out;
}
