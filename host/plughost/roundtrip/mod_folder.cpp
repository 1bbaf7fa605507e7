#include "mod_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "errors.h"
#include "folders.h"
#include "json.h"
#include "json_value.h"
#include "os.h"
#include "paths.h"
#include "text_util.h"

namespace plughost::roundtrip {

namespace fs = std::filesystem;

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
constexpr size_t kChunk = size_t{1} << 20;
constexpr const char* kTempPrefix = ".plughost-import-tmp-";

std::string readRecordText(const fs::path& file) {
  File f(openFile(file, "rb"), std::fclose);
  if (!f) return {};
  std::string text;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) text.append(buffer, n);
  return text;
}

// The temp areas of imports whose process is gone.
void removeStaleTemps(const fs::path& root) {
  std::vector<FolderEntry> entries;
  listFolder(root, entries);
  for (const FolderEntry& e : entries) {
    const std::string name = pathText(e.path.filename());
    if (e.type != EntryType::Folder || name.rfind(kTempPrefix, 0) != 0) continue;
    const long pid = std::strtol(name.c_str() + std::strlen(kTempPrefix), nullptr, 10);
    if (pid > 0 && !os::processAlive(pid)) removeTree(e.path);
  }
}

// Whether the file at path holds exactly the content.
bool sameContent(const fs::path& path, const Content& content) {
  File existing(openFile(path, "rb"), std::fclose);
  if (!existing) return false;
  File other(content.file ? openFile(*content.file, "rb") : nullptr, std::fclose);
  if (content.file && !other) return false;
  std::vector<uint8_t> a(kChunk), b(kChunk);
  for (size_t at = 0;; at += kChunk) {
    const size_t n = std::fread(a.data(), 1, kChunk, existing.get());
    size_t m;
    if (other) {
      m = std::fread(b.data(), 1, kChunk, other.get());
    } else {
      m = at < content.bytes.size() ? std::min(kChunk, content.bytes.size() - at) : 0;
      std::copy_n(content.bytes.begin() + static_cast<ptrdiff_t>(std::min(at, content.bytes.size())), m, b.begin());
    }
    if (n != m || !std::equal(a.begin(), a.begin() + static_cast<ptrdiff_t>(n), b.begin())) return false;
    if (n == 0) return !std::ferror(existing.get()) && !(other && std::ferror(other.get()));
  }
}

}  // namespace

ModFolder::ModFolder(fs::path root, bool force) : root_(std::move(root)), force_(force) {
  std::error_code ec;
  fs::create_directories(osPath(root_), ec);
  if (ec) throw FatalError(pathProblem("cannot write to", root_, ec));
  removeStaleTemps(root_);
  temp_ = root_ / (kTempPrefix + std::to_string(os::processId()));
  fs::create_directory(osPath(temp_), ec);
  if (ec) throw FatalError(pathProblem("cannot write to", root_, ec));
  const fs::path record = root_ / kImportRecordName;
  if (!fs::exists(fs::symlink_status(osPath(record), ec))) return;
  json::Value value;
  const json::Value* files = nullptr;
  if (json::parse(readRecordText(record), value)) files = value.find("files");
  if (value.string("record") != "plughost-import" || files == nullptr || files->type != json::Value::Type::Array) {
    removeTree(temp_);
    throw FatalError(printable(pathText(record)) + " is damaged, or not a record of plughost import");
  }
  for (const json::Value& f : files->items)
    if (f.type == json::Value::Type::String) written_.insert(f.text);
}

ModFolder::~ModFolder() { removeTree(temp_); }

bool ModFolder::claim(const std::string& below, std::string& reason) {
  std::lock_guard lock(mutex_);
  if (below == kImportRecordName || below.rfind(kTempPrefix, 0) == 0) {
    reason = "its name is the one import keeps for itself";
    return false;
  }
  if (claimed_.insert(below).second) return true;
  reason = "another file of the convert lies at the same path";
  return false;
}

bool ModFolder::ours(const std::string& below) {
  std::lock_guard lock(mutex_);
  return force_ || written_.count(below);
}

void ModFolder::remember(const std::string& below) {
  std::lock_guard lock(mutex_);
  changed_ = written_.insert(below).second || changed_;
}

// Every folder on the way, made where missing; a link or a file in the way
// is refused (a link there could lead the file out of MOD_DIR).
bool ModFolder::parentFolder(const std::string& below, std::string& reason) {
  fs::path at = root_;
  for (size_t begin = 0, end; (end = below.find('/', begin)) != std::string::npos; begin = end + 1) {
    at /= pathFromText(below.substr(begin, end - begin));
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(osPath(at), ec);
    if (fs::is_directory(status)) continue;
    if (fs::exists(status)) {
      reason =
          printable(genericPathText(at.lexically_relative(root_))) + " is in the way: a link or a file, not a folder";
      return false;
    }
    fs::create_directory(osPath(at), ec);
    if (ec && !fs::is_directory(fs::symlink_status(osPath(at)))) {
      reason = "cannot make the folder: " + ec.message();
      return false;
    }
  }
  return true;
}

bool ModFolder::writeTemp(const fs::path& temp, const Content& content, std::string& reason) {
  File out(openFile(temp, "wb"), std::fclose);
  File in(content.file ? openFile(*content.file, "rb") : nullptr, std::fclose);
  if (!out || (content.file && !in)) {
    reason = std::string(out ? "cannot read the original: " : "cannot write: ") + errorWords(errno);
    return false;
  }
  bool ok = true;
  if (in) {
    std::vector<uint8_t> buffer(kChunk);
    size_t n;
    while (ok && (n = std::fread(buffer.data(), 1, kChunk, in.get())) > 0)
      ok = std::fwrite(buffer.data(), 1, n, out.get()) == n;
    if (std::ferror(in.get())) {
      reason = "cannot read the original: " + errorWords(errno);
      return false;
    }
  } else {
    ok = std::fwrite(content.bytes.data(), 1, content.bytes.size(), out.get()) == content.bytes.size();
  }
  const int error = errno;
  ok = std::fflush(out.get()) == 0 && ok;
  if (std::fclose(out.release()) != 0) ok = false;
  if (ok) return true;
  if (isNoSpace(errno) || isNoSpace(error)) throw FatalError("no space left on the device of " + pathText(root_));
  reason = "cannot write: " + errorWords(error);
  return false;
}

Placed ModFolder::place(const std::string& below, const Content& content, const fs::path& original,
                        std::string& reason) {
  if (!claim(below, reason) || !parentFolder(below, reason)) return Placed::Refused;
  const fs::path target = root_ / pathFromText(below);
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(osPath(target), ec);
  const bool exists = fs::exists(status);
  // A game file reached through another name (a hard link, a folder given
  // twice) is never written over, even with --force.
  if (exists && fs::equivalent(osPath(target), osPath(original), ec)) {
    reason = "its path in MOD_DIR is the game's own file";
    return Placed::Refused;
  }
  if (exists && !fs::is_regular_file(status)) {
    reason = "a link or a folder lies at its path";
    return Placed::Refused;
  }
  if (exists && sameContent(target, content)) {
    remember(below);
    return Placed::Same;
  }
  if (exists && !ours(below)) {
    reason = "a file plughost did not write lies at its path (--force replaces it)";
    return Placed::Refused;
  }
  fs::path temp;
  {
    std::lock_guard lock(mutex_);
    temp = temp_ / std::to_string(counter_++);
  }
  if (!writeTemp(temp, content, reason)) {
    fs::remove(osPath(temp), ec);
    return Placed::Refused;
  }
  int error = 0;
  const bool moved =
      exists ? (fs::rename(osPath(temp), osPath(target), ec), !ec) : os::moveNoReplace(temp, target, error);
  if (!moved) {
    fs::remove(osPath(temp), ec);
    reason = error == EEXIST ? "a file appeared at its path while it was written" : "cannot move it into place";
    return Placed::Refused;
  }
  remember(below);
  return Placed::Written;
}

void ModFolder::saveRecord() {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    if (!changed_) return;
    text = "{\"record\": \"plughost-import\", \"version\": 1, \"files\": [";
    bool first = true;
    for (const std::string& f : written_) {
      text += (first ? "\n  " : ",\n  ") + json::quote(f);
      first = false;
    }
    text += "]}\n";
  }
  const fs::path temp = temp_ / "record";
  std::string reason;
  if (!writeTemp(temp, {std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), nullptr}, reason))
    throw FatalError("cannot write " + printable(pathText(root_ / kImportRecordName)) + ": " + reason);
  std::error_code ec;
  fs::rename(osPath(temp), osPath(root_ / kImportRecordName), ec);
  if (ec) throw FatalError(pathProblem("cannot write", root_ / kImportRecordName, ec));
}

}  // namespace plughost::roundtrip
