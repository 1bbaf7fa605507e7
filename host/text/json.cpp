#include "json.h"

#include "json_text.h"

namespace plughost::json {

std::string quote(std::string_view text) {
  // The manifest's and the --json lines' form: \b and \f, DEL and the line
  // separators in upper-case hex.
  static constexpr text::JsonStringForm kForm{"\n\r\t", U"\x7f\u2028\u2029", true};
  return text::jsonString(text, kForm);
}

void Object::key(std::string_view key) {
  if (text_.size() > 1) text_ += ',';
  text_ += quote(key);
  text_ += ':';
}

Object& Object::add(std::string_view k, std::string_view value) {
  key(k);
  text_ += quote(value);
  return *this;
}

Object& Object::add(std::string_view k, int64_t value) {
  key(k);
  text_ += std::to_string(value);
  return *this;
}

Object& Object::add(std::string_view k, uint64_t value) {
  key(k);
  text_ += std::to_string(value);
  return *this;
}

Object& Object::add(std::string_view k, bool value) {
  key(k);
  text_ += value ? "true" : "false";
  return *this;
}

Object& Object::raw(std::string_view k, std::string_view json) {
  key(k);
  text_ += json;
  return *this;
}

}  // namespace plughost::json
