#include "output_names.h"

#include <optional>
#include <string_view>

#include "folders.h"
#include "paths.h"
#include "plain_path.h"
#include "safe_name.h"
#include "text_util.h"

namespace plughost {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The suffixes convert names a stem's files with, besides ".<digits>.png"
// (a frame of several): the one frame, the animation, the sheet and its atlas.
// An edit set aside takes ".mine.png" (user_edits.h).
constexpr std::string_view kFileSuffixes[] = {".png", ".apng.png", ".sheet.png", ".sheet.json", ".mine.png"};
// What a stem's name may add to another's so that their files meet:
// "a.spr.apng" + ".png" is "a.spr" + ".apng.png", and ".<digits>" likewise.
constexpr std::string_view kStemTags[] = {".apng", ".sheet", ".mine"};

bool isDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// name as base + "." + digits + tail: the base, or nothing.
std::optional<std::string> numberedBase(std::string_view name, std::string_view tail) {
  if (!name.ends_with(tail)) return std::nullopt;
  name.remove_suffix(tail.size());
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || !isDigits(name.substr(dot + 1))) return std::nullopt;
  return std::string(name.substr(0, dot));
}

}  // namespace

std::string Stem::path() const { return keep::joinPlain(folder, name); }

OutputNames::OutputNames(const keep::ConfinedTree& tree, bool overwrite, RemoveFile removeFile, bool stemFiles)
    : tree_(tree), overwrite_(overwrite), stemFiles_(stemFiles), removeFile_(std::move(removeFile)) {}

void OutputNames::noteStem(Folder& f, const std::string& folded) {
  if (!stemFiles_) return;
  f.stemNames.insert(folded);
  if (auto base = numberedBase(folded, "")) f.numberedStems.insert(std::move(*base));
  if (folded.ends_with(".mine"))
    if (auto base = numberedBase(std::string_view(folded).substr(0, folded.size() - 5), ""))
      f.numberedStems.insert(std::move(*base));
}

void OutputNames::noteFolder(Folder& f, const std::string& folded) {
  if (!stemFiles_) return;
  f.folderNames.insert(folded);
  if (auto base = numberedBase(folded, ".png")) f.numberedFolders.insert(std::move(*base));
  if (auto base = numberedBase(folded, ".mine.png")) f.numberedFolders.insert(std::move(*base));
}

bool OutputNames::meetsStems(const Folder& f, const std::string& name, Want want) const {
  if (!stemFiles_ || want == Want::File) return false;
  const auto stem = [&](std::string_view n) { return f.stemNames.count(std::string(n)) != 0; };
  if (want == Want::Folder) {
    // A folder named as a file of a stem: "a.spr.png", "a.spr.0.png".
    for (const std::string_view suffix : kFileSuffixes)
      if (name.ends_with(suffix) && stem(std::string_view(name).substr(0, name.size() - suffix.size()))) return true;
    const auto base = numberedBase(name, ".png"), edited = numberedBase(name, ".mine.png");
    return (base && stem(*base)) || (edited && stem(*edited));
  }
  // A stem that is another with a tag added, or the other way round.
  for (const std::string_view tag : kStemTags) {
    if (stem(name + std::string(tag))) return true;
    if (name.ends_with(tag) && stem(std::string_view(name).substr(0, name.size() - tag.size()))) return true;
  }
  const auto base = numberedBase(name, "");
  if ((base && stem(*base)) || f.numberedStems.count(name)) return true;
  // "a.spr.1.mine" + ".png" is the edit of "a.spr" + ".1.png" set aside.
  if (name.ends_with(".mine")) {
    const auto edited = numberedBase(std::string_view(name).substr(0, name.size() - 5), "");
    if (edited && stem(*edited)) return true;
  }
  // A stem one of whose files would take a folder's name.
  for (const std::string_view suffix : kFileSuffixes)
    if (f.folderNames.count(name + std::string(suffix))) return true;
  return f.numberedFolders.count(name) != 0;
}

OutputNames::Folder& OutputNames::folder(const std::string& path) {
  const std::string key = foldCase(path);
  auto found = folders_.find(key);
  if (found != folders_.end()) return found->second;
  Folder& f = folders_[key];
  f.path = path;
  // What is on disk, once: our own earlier files are free, a real folder can
  // be entered, anything else (a file of someone else's, a link) is left alone.
  std::vector<keep::TreeEntry> entries;
  const std::error_code ec = tree_.list(path, entries);
  for (const keep::TreeEntry& entry : entries) {
    const bool regular = entry.kind == keep::EntryKind::File;
    Kind kind = Kind::Foreign;
    if (entry.kind == keep::EntryKind::Folder)
      kind = Kind::DiskFolder;
    else if (regular && (overwrite_ || free_.count(foldCase(keep::joinPlain(path, entry.name)))))
      kind = Kind::Free;
    f.names.emplace(foldCase(entry.name), Entry{kind, entry.name, 0, regular});
  }
  f.made = !ec;
  return f;
}

void OutputNames::reserve(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  folder("").names[foldCase(name)] = Entry{Kind::Reserved, name, 0, false};
}

void OutputNames::reserveArea(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry& e = folder("").names[foldCase(name)];
  // A file of ours from an earlier run where the area goes now.
  if (e.kind == Kind::Free) removeFile_(name);
  e = Entry{Kind::Area, name, 0, false};
  areas_.insert(foldCase(name));
}

void OutputNames::markFree(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string folded = foldCase(path);
  free_.insert(folded);
  // A folder already read from disk learns it too.
  const size_t slash = folded.rfind('/');
  const auto f = folders_.find(slash == std::string::npos ? "" : folded.substr(0, slash));
  if (f == folders_.end()) return;
  const auto e = f->second.names.find(slash == std::string::npos ? folded : folded.substr(slash + 1));
  if (e != f->second.names.end() && e->second.kind == Kind::Foreign && e->second.regularFile)
    e->second.kind = Kind::Free;
}

bool OutputNames::usable(Folder& f, const std::string& folded, Want want, uint64_t owner, bool& replace) {
  replace = false;
  if (meetsStems(f, folded, want)) return false;
  const auto it = f.names.find(folded);
  if (it == f.names.end()) return true;
  const Entry& e = it->second;
  switch (want) {
    case Want::Folder: return e.kind == Kind::DiskFolder || e.kind == Kind::Free;
    case Want::StemName: return e.kind == Kind::DiskFolder || e.kind == Kind::Free;
    case Want::File:
      if (e.kind == Kind::Free) {
        replace = true;
        return true;
      }
      replace = e.kind == Kind::StemName && e.owner == owner && e.regularFile;
      return e.kind == Kind::StemName && e.owner == owner;
  }
  return false;
}

std::string OutputNames::unique(Folder& f, const std::string& wanted, Want want, uint64_t owner, bool& replace) {
  const std::string folded = foldCase(wanted);
  std::string name = wanted;
  if (!usable(f, folded, want, owner, replace)) {
    // A counter per wanted name: each number is tried once in a run.
    unsigned& n = f.next.try_emplace(folded, 2).first->second;
    do {
      name = withSuffix(wanted, n++);
    } while (!usable(f, foldCase(name), want, owner, replace));
  }
  return name;
}

OutputNames::Folder& OutputNames::enter(const std::string& base, const std::vector<std::string>& parts, size_t count,
                                        bool throughAreas) {
  Folder* f = &folder(base);
  for (size_t i = 0; i < count; ++i) {
    const std::string wanted = foldCase(parts[i]);
    if (i == 0 && base.empty() && throughAreas && areas_.count(wanted)) {
      f = &folder(f->names.at(wanted).actual);
      continue;
    }
    std::string name;
    const auto known = f->folders.find(wanted);
    if (known != f->folders.end()) {
      name = known->second;
    } else {
      bool replace = false;
      name = unique(*f, parts[i], Want::Folder, 0, replace);
      const std::string folded = foldCase(name);
      const auto existing = f->names.find(folded);
      if (existing != f->names.end() && existing->second.kind == Kind::Free) {
        removeFile_(keep::joinPlain(f->path, name));  // a file of ours from before where a folder goes now
      }
      f->names[folded] = Entry{Kind::Folder, name, 0, false};
      f->folders.emplace(wanted, name);
      noteFolder(*f, folded);
    }
    const std::string path = keep::joinPlain(f->path, name);
    f = &folder(path);
  }
  return *f;
}

void OutputNames::makeFolder(const std::string& path) {
  // An archive's stem becomes the folder of its members.
  const size_t slash = path.rfind('/');
  Folder& parent = folder(slash == std::string::npos ? "" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  Entry& e = parent.names[foldCase(name)];
  if (e.kind == Kind::Folder) return;
  if (e.kind == Kind::Free) {
    removeFile_(path);  // a file of ours from before where the folder goes now
  }
  // The archive's own: not in parent.folders, so that no folder of another
  // source is entered as it (the stem held the name before it was a folder).
  e = Entry{Kind::Folder, name, 0, false};
}

Stem OutputNames::stem(const std::string& base, const std::vector<std::string>& parts) {
  std::lock_guard<std::mutex> lock(mutex_);
  return stemLocked(base, parts);
}

std::vector<Stem> OutputNames::stems(const std::string& base,
                                     const std::vector<const std::vector<std::string>*>& parts) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Stem> out;
  out.reserve(parts.size());
  for (const auto* p : parts) out.push_back(stemLocked(base, *p));
  return out;
}

Stem OutputNames::stemLocked(const std::string& base, const std::vector<std::string>& parts) {
  Stem s;
  s.id = nextStem_++;
  if (!base.empty()) makeFolder(base);
  if (parts.empty()) {
    s.folder = base;
    return s;
  }
  Folder& f = enter(base, parts, parts.size() - 1);
  bool replace = false;
  s.name = unique(f, parts.back(), Want::StemName, 0, replace);
  // A stem that takes the name of a file of ours (an archive member's, whose
  // file is named as its stem) lets that file be replaced by the stem's own.
  Entry& e = f.names[foldCase(s.name)];
  const bool ours = e.kind == Kind::Free && e.regularFile;
  e = Entry{Kind::StemName, s.name, s.id, ours};
  noteStem(f, foldCase(s.name));
  s.folder = f.path;
  return s;
}

Stem OutputNames::claimStem(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::vector<std::string> parts = split(path);
  Stem s;
  s.id = nextStem_++;
  if (parts.empty()) return s;
  Folder& f = enter("", parts, parts.size() - 1, true);
  s.folder = f.path;
  s.name = parts.back();
  f.names[foldCase(s.name)] = Entry{Kind::StemName, s.name, s.id, false};
  noteStem(f, foldCase(s.name));
  return s;
}

void OutputNames::claim(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::vector<std::string> parts = split(path);
  if (parts.empty()) return;
  Folder& f = enter("", parts, parts.size() - 1, true);
  f.names[foldCase(parts.back())] = Entry{Kind::File, parts.back(), 0, false};
}

void OutputNames::release(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::vector<std::string> parts = split(path);
  if (parts.empty()) return;
  Folder& f = enter("", parts, parts.size() - 1, true);
  f.names.erase(foldCase(parts.back()));
  free_.erase(foldCase(path));
}

PlacedName OutputNames::file(const Stem& stem, const std::string& suffix, const std::string& area) {
  PlacedName placed;
  std::string folderPath;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Folder* f = &folder(stem.folder);
    if (!area.empty()) {
      std::vector<std::string> parts = split(area);
      const std::vector<std::string> below = split(stem.folder);
      parts.insert(parts.end(), below.begin(), below.end());
      f = &enter("", parts, parts.size(), true);
    }
    const std::string name = unique(*f, stem.name + suffix, Want::File, area.empty() ? stem.id : 0, placed.replace);
    f->names[foldCase(name)] = Entry{Kind::File, name, stem.id, false};
    placed.path = keep::joinPlain(f->path, name);
    if (f->made) return placed;
    folderPath = f->path;
  }
  // The folder is made outside the lock: a mkdir takes long enough, with many
  // threads, to hold up every other thread's naming behind it. Two threads
  // may both make it; the second finds it there.
  if (const std::error_code ec = tree_.makeFolders(folderPath))
    throw fs::filesystem_error("cannot make the folder", pathFromText(folderPath), ec);
  std::lock_guard<std::mutex> lock(mutex_);
  if (const auto made = folders_.find(foldCase(folderPath)); made != folders_.end()) made->second.made = true;
  return placed;
}

bool OutputNames::handedOut(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t slash = path.rfind('/');
  const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
  const auto f = folders_.find(foldCase(parent));
  if (f == folders_.end()) return false;
  const auto e = f->second.names.find(foldCase(path.substr(slash == std::string::npos ? 0 : slash + 1)));
  return e != f->second.names.end() && (e->second.kind == Kind::File || e->second.kind == Kind::Folder);
}

}  // namespace plughost
