// JSON for the manifest and the --json lines: an object writer that keeps
// one line; the reader of the manifest of an earlier run is json_value.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plughost::json {

// A string as a JSON string literal; bytes that are not UTF-8 as \uDC80 to \uDCFF.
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

}  // namespace plughost::json
