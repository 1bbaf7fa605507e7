// JSON for the manifest and the --json lines: an object writer that keeps
// one line, and a small reader for the manifest of an earlier run.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plughost::json {

// A string as a JSON string literal; bytes that are not UTF-8 become U+FFFD.
std::string quote(std::string_view text);

// Builds one object: {"a":1,"b":"x"}.
class Object {
 public:
  Object& add(std::string_view key, std::string_view value);
  Object& add(std::string_view key, const char* value) { return add(key, std::string_view(value)); }
  Object& add(std::string_view key, int64_t value);
  Object& add(std::string_view key, uint64_t value);
  Object& add(std::string_view key, int32_t value) { return add(key, static_cast<int64_t>(value)); }
  Object& add(std::string_view key, uint32_t value) { return add(key, static_cast<uint64_t>(value)); }
  Object& add(std::string_view key, bool value);
  Object& raw(std::string_view key, std::string_view json);  // a value already in JSON
  std::string str() const { return text_ + "}"; }

 private:
  void key(std::string_view key);
  std::string text_ = "{";
};

// A parsed value.
struct Value {
  enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Value> items;
  std::map<std::string, Value> members;

  const Value* find(const std::string& key) const;
  std::string string(const std::string& key) const;  // empty unless a string
  int64_t integer(const std::string& key, int64_t otherwise = 0) const;
  uint64_t unsignedInteger(const std::string& key) const;
};

// False when the text is no JSON value.
bool parse(std::string_view text, Value& out);

}  // namespace plughost::json
