// A strict JSON reader: the manifest of an earlier run, and the atlases and
// manifests the tests read back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace plughost::json {

// A parsed value.
struct Value {
  enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
  bool boolean = false;
  double number = 0;
  std::string text;  // a string, or the digits of a number
  std::vector<Value> items;
  std::map<std::string, Value> members;

  const Value* find(const std::string& key) const;
  const Value& operator[](const std::string& key) const { return members.at(key); }  // throws when absent
  std::string string(const std::string& key) const;                                  // empty unless a string
  int64_t integer(const std::string& key, int64_t otherwise = 0) const;
  uint64_t unsignedInteger(const std::string& key) const;
};

// False when the text is no JSON value: besides broken syntax, a raw control
// character or an unpaired surrogate in a string, or a key repeated in an
// object.
bool parse(std::string_view text, Value& out);

}  // namespace plughost::json
