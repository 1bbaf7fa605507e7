#include "version_record.h"

#include <map>

#include "xxh64.h"

namespace plughost::versions {

uint64_t Entry::likeness() const {
  if (kind != EntryKind::Picture) return hash;
  Xxh64 h(1);
  for (const FrameRecord& f : frames) {
    const uint64_t words[3] = {f.width, f.height, f.colours};
    h.update(words, sizeof words);
  }
  return h.digest();
}

std::vector<std::string> memberKeys(const std::vector<Entry>& members) {
  std::map<std::string, size_t> seen;
  std::vector<std::string> keys;
  keys.reserve(members.size());
  for (const Entry& m : members) keys.push_back(m.path + '\0' + std::to_string(seen[m.path]++));
  return keys;
}

const char* entryKindName(EntryKind kind) {
  switch (kind) {
    case EntryKind::Picture: return "picture";
    case EntryKind::Archive: return "archive";
    case EntryKind::NotImage: return "not-image";
    case EntryKind::Unreadable: return "unreadable";
  }
  return "unreadable";
}

std::optional<EntryKind> entryKindFrom(const std::string& name) {
  for (EntryKind k : {EntryKind::Picture, EntryKind::Archive, EntryKind::NotImage, EntryKind::Unreadable})
    if (name == entryKindName(k)) return k;
  return std::nullopt;
}

}  // namespace plughost::versions
