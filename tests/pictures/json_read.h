// A small strict JSON reader for the tests: the atlas must be valid JSON,
// and its strings must come back as the names that went in.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;  // UTF-8
  std::vector<Json> items;
  std::map<std::string, Json> members;

  // A member of an object; throws when absent.
  const Json& operator[](const std::string& key) const { return members.at(key); }
};

// The value of the whole text, or nothing when the text is not JSON (or has
// an object with a repeated key).
std::optional<Json> parseJson(const std::string& text);
