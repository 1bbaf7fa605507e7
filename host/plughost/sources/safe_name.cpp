/*
 * Turns a name from outside into path components that an output file can take. safeRelativePath
 * cuts the name at both kinds of slash and passes each part except a leading drive to
 * safeComponent, which replaces refused characters, shortens, trims and lastly alters device
 * names; parts that come back empty are dropped. joinPath and withSuffix check nothing, so the
 * cleaning has to come before them.
 */
#include "safe_name.h"

#include <array>

#include "text_util.h"

namespace plughost {

namespace {

bool refusedCharacter(char32_t cp) {
  if (isControlCharacter(cp) || isBidiControl(cp)) return true;
  switch (cp) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '|':
    case '?':
    case '*':
    case '/':
    case '\\': return true;
    default: return false;
  }
}

bool reservedDeviceName(const std::string& name) {
  // The stem ends at the first dot, so "NUL.tar.gz" counts as "nul".
  const std::string stem = asciiLower(name.substr(0, name.find('.')));
  static const std::array<const char*, 4> plain = {"con", "prn", "aux", "nul"};
  for (const char* r : plain)
    if (stem == r) return true;
  if (stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '0' && stem[3] <= '9')
    return true;
  return false;
}

bool isDrive(std::string_view component) {
  return component.size() == 2 && component[1] == ':' &&
         ((component[0] >= 'A' && component[0] <= 'Z') || (component[0] >= 'a' && component[0] <= 'z'));
}

}  // namespace

std::string safeComponent(std::string_view name) {
  std::vector<std::string> characters;
  size_t bytes = 0;
  for (char32_t cp : utf8::decode(name)) {
    if (refusedCharacter(cp)) cp = '_';
    std::string encoded;
    utf8::append(encoded, cp);
    bytes += encoded.size();
    characters.push_back(std::move(encoded));
  }
  // A name too long is cut in its middle, on character boundaries, so that its
  // end (the suffixes the plugins go by, such as ".dtx.zip") stays.
  std::string out;
  if (bytes <= kMaxComponentBytes) {
    for (const auto& ch : characters) out += ch;
  } else {
    constexpr size_t kKeptTail = 24;
    size_t tailStart = characters.size(), tailBytes = 0;
    // The tail is measured first and the head gets the rest: 250 ASCII characters keep their last
    // 24 and first 176, 200 bytes together.
    while (tailStart > 0 && tailBytes + characters[tailStart - 1].size() <= kKeptTail)
      tailBytes += characters[--tailStart].size();
    for (size_t i = 0; i < tailStart && out.size() + characters[i].size() + tailBytes <= kMaxComponentBytes; ++i)
      out += characters[i];
    for (size_t i = tailStart; i < characters.size(); ++i) out += characters[i];
  }
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (out.find_first_not_of(". ") == std::string::npos) return {};
  // Tested after the trim, so "con " has become "con" and gives "_con".
  if (reservedDeviceName(out)) out.insert(0, "_");
  return out;
}

std::vector<std::string> safeRelativePath(std::string_view name) {
  std::vector<std::string> components;
  size_t start = 0;
  bool first = true;
  // With <= an empty name or a trailing slash yields one more empty part, which is dropped below.
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    // Only the very first part can be a drive: "C:\a" gives "a", but "x/C:" gives "x" and "C_".
    if (!(first && isDrive(part))) {
      std::string safe = safeComponent(part);
      if (!safe.empty()) components.push_back(std::move(safe));
    }
    first = false;
    start = end + 1;
  }
  if (components.empty()) components.push_back("unnamed");
  return components;
}

std::string joinPath(const std::vector<std::string>& components) {
  std::string out;
  for (const auto& c : components) {
    if (!out.empty()) out += '/';
    out += c;
  }
  return out;
}

std::string withSuffix(const std::string& name, unsigned n) {
  const std::string tag = "~" + std::to_string(n);
  const size_t dot = name.rfind('.');
  // A leading dot starts no suffix: ".cfg" becomes ".cfg~2", not "~2.cfg".
  if (dot == std::string::npos || dot == 0) return name + tag;
  return name.substr(0, dot) + tag + name.substr(dot);
}

}  // namespace plughost
