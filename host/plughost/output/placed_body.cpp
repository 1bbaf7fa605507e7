#include "placed_body.h"

#include <charconv>

namespace plughost {

// The key with its length before it (a key is a path and may hold any byte), then the output's JSON.
std::string placedBody(const std::string& key, const OutputRecord& output) {
  return std::to_string(key.size()) + ":" + key + outputJson(output);
}

bool readPlacedBody(const std::string& body, std::string& key, OutputRecord& output) {
  size_t length = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), length);
  const size_t start = static_cast<size_t>(end - body.data()) + 1;
  if (ec != std::errc() || start > body.size() || body[start - 1] != ':' || length > body.size() - start) return false;
  key = body.substr(start, length);
  return parseOutput(body.substr(start + length), output);
}

}  // namespace plughost
