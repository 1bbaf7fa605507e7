/*
 * Parses JSON by recursive descent into a tree of Value, and looks up object members by key and
 * type. parse clears the result, then a Reader walks the text with one cursor, at_: value looks at
 * the next character and hands over to string, number, array or object, and the last two call
 * value again one level deeper. The first error returns false through all levels and ends the
 * parse, so the output is complete only after true.
 */
#include "json_value.h"

#include <cstdlib>

#include "utf8.h"

namespace plughost::json {

// The pointer leads into members, so it lasts only as long as that entry does.
const Value* Value::find(const std::string& key) const {
  const auto it = members.find(key);
  return it == members.end() ? nullptr : &it->second;
}

std::string Value::string(const std::string& key) const {
  const Value* v = find(key);
  return v != nullptr && v->type == Type::String ? v->text : std::string();
}

// Reading stops at the first character that is no digit, so 1.5 and 1e3 both give 1; a value
// beyond the range is clamped by strtoll.
int64_t Value::integer(const std::string& key, int64_t otherwise) const {
  const Value* v = find(key);
  if (v == nullptr || v->type != Type::Number) return otherwise;
  return std::strtoll(v->text.c_str(), nullptr, 10);  // the digits, not the double, for 64-bit values
}

uint64_t Value::unsignedInteger(const std::string& key) const {
  const Value* v = find(key);
  // The sign is tested here because strtoull accepts it and would turn -1 into the largest value.
  if (v == nullptr || v->type != Type::Number || v->text.empty() || v->text[0] == '-') return 0;
  return std::strtoull(v->text.c_str(), nullptr, 10);  // the digits, not the double, for 64-bit values
}

namespace {

// Keeps a view and no copy, so the text must outlive the reader.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool value(Value& out, int depth) {
    // The outermost value has depth 0, so at most 64 arrays or objects can enclose a value; this
    // bounds the recursion and with it the stack.
    if (depth > 64) return false;
    space();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') return object(out, depth);
    if (c == '[') return array(out, depth);
    if (c == '"') {
      out.type = Value::Type::String;
      return string(out.text);
    }
    if (word("true")) {
      out.type = Value::Type::Bool;
      out.boolean = true;
      return true;
    }
    if (word("false")) {
      // out arrives freshly made, so boolean is already false, and for null the type is already
      // Null.
      out.type = Value::Type::Bool;
      return true;
    }
    if (word("null")) return true;
    return number(out);
  }

  bool end() {
    space();
    return at_ == text_.size();
  }

 private:
  void space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
      ++at_;
  }

  bool word(std::string_view w) {
    if (text_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }

  // Takes the longest run of number characters and lets strtod judge it: 1-2 is collected whole,
  // but strtod stops after the 1, short of the end, so the result is false.
  bool number(Value& out) {
    const size_t start = at_;
    while (at_ < text_.size() && (std::string_view("+-.eE0123456789").find(text_[at_]) != std::string_view::npos))
      ++at_;
    if (at_ == start) return false;
    out.type = Value::Type::Number;
    out.text = std::string(text_.substr(start, at_ - start));
    char* end = nullptr;
    out.number = std::strtod(out.text.c_str(), &end);
    return end == out.text.c_str() + out.text.size();
  }

  bool hex4(uint32_t& unit) {
    if (at_ + 4 > text_.size()) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      unit <<= 4;
      if (c >= '0' && c <= '9')
        unit |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        unit |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        unit |= static_cast<uint32_t>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }

  // Expects at_ on the opening quote and leaves it behind the closing one; the text is appended to
  // out.
  bool string(std::string& out) {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;  // control characters must be escaped
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/': out += e; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          uint32_t unit = 0;
          if (!hex4(unit)) return false;
          if (unit >= 0xD800 && unit < 0xDC00) {
            uint32_t low = 0;
            if (!word("\\u") || !hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          } else if (utf8::isEscapedByte(unit)) {
            out += static_cast<char>(unit - utf8::kEscapedByteBase);  // a byte that is not UTF-8, as written
            break;
          } else if (unit >= 0xDC00 && unit < 0xE000) {
            // A low surrogate with no high one before it stands for no character. Escaped bytes
            // lie in the same range, so their test has to come first.
            return false;
          }
          utf8::append(out, static_cast<char32_t>(unit));
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  bool array(Value& out, int depth) {
    out.type = Value::Type::Array;
    ++at_;
    space();
    if (at_ < text_.size() && text_[at_] == ']') {
      ++at_;
      return true;
    }
    // A comma must be followed by another value: in [1,] the call of value meets the bracket,
    // which number does not take, and fails.
    while (true) {
      Value item;
      if (!value(item, depth + 1)) return false;
      out.items.push_back(std::move(item));
      space();
      if (at_ >= text_.size()) return false;
      if (text_[at_] == ']') {
        ++at_;
        return true;
      }
      if (text_[at_++] != ',') return false;
    }
  }

  bool object(Value& out, int depth) {
    out.type = Value::Type::Object;
    ++at_;
    space();
    if (at_ < text_.size() && text_[at_] == '}') {
      ++at_;
      return true;
    }
    while (true) {
      space();
      std::string key;
      if (at_ >= text_.size() || text_[at_] != '"' || !string(key)) return false;
      space();
      if (at_ >= text_.size() || text_[at_++] != ':') return false;
      Value item;
      if (!value(item, depth + 1)) return false;
      // emplace leaves an existing entry alone and reports false, which turns a repeated key into
      // an error.
      if (!out.members.emplace(std::move(key), std::move(item)).second) return false;
      space();
      if (at_ >= text_.size()) return false;
      if (text_[at_] == '}') {
        ++at_;
        return true;
      }
      if (text_[at_++] != ',') return false;
    }
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

bool parse(std::string_view text, Value& out) {
  Reader reader(text);
  // The reader appends to strings and items, so results of an earlier parse must go first. For the
  // same reason text must not point into out.
  out = Value{};
  // Only white space may follow the value, so 1 2 is refused although its first number is well
  // formed.
  return reader.value(out, 0) && reader.end();
}

}  // namespace plughost::json
