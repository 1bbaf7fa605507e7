/*
 * Tells from the lower-cased name, and for a .bin also from its first four bytes, whether a file
 * merely shares a suffix with a served format.
 */
#include "suffix_hints.h"

#include <cstring>

#include "text_util.h"

namespace plughost {

bool sharesSuffixOnly(const std::string& fileName, std::span<const uint8_t> head) {
  const std::string name = asciiLower(fileName);
  if (name.ends_with(".zip")) return !name.ends_with(".dtx.zip");
  if (name.ends_with(".dat")) return name != "tex.dat" && !name.ends_with("/tex.dat") && !name.ends_with("\\tex.dat");
  if (name.ends_with(".bin")) return head.size() < 4 || std::memcmp(head.data(), "PACK", 4) != 0;
  return false;
}

}  // namespace plughost
