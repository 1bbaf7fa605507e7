#include "sources.h"

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_set>

#include "archive_sizes.h"
#include "errors.h"
#include "folder_identity.h"
#include "folders.h"
#include "formats.h"
#include "paths.h"
#include "safe_name.h"
#include "text_util.h"
#include "worker_pool.h"

namespace plughost {

namespace fs = std::filesystem;

int64_t modifiedTime(const fs::file_time_type& time) {
  // Nanoseconds since 1970, whatever epoch the file clock has.
  const auto system = std::chrono::file_clock::to_sys(time);
  return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(system.time_since_epoch()).count());
}

bool hasTexIndexBeside(const fs::path& file) {
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  std::vector<FolderEntry> entries;
  listFolder(folder, entries);
  return std::any_of(entries.begin(), entries.end(), [](const FolderEntry& entry) {
    return entry.type == EntryType::File && formats::isTexIndexName(pathText(entry.path.filename()));
  });
}

uint64_t archiveBound(const fs::path& archive) { return formats::memberBound(archive); }

uint64_t archiveBytes(const fs::path& archive) {
  uint64_t total = 0;
  for (uint64_t size : formats::archiveSizes(archive)) total += size;
  return total;
}

namespace {

const char* fileTypeName(fs::file_type type) {
  switch (type) {
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::block:
    case fs::file_type::character: return "a device";
    case fs::file_type::symlink: return "a link to nothing";
    default: return "not a regular file";
  }
}

// The name an input keeps as its own folder when several are given.
std::string inputName(const fs::path& input) {
  fs::path name = input.filename();
  std::error_code ec;
  if (name.empty() || name == "." || name == "..") name = fs::absolute(input, ec).lexically_normal().filename();
  if (name.empty()) name = fs::absolute(input, ec).lexically_normal().parent_path().filename();
  const std::string safe = safeComponent(pathText(name));
  return safe.empty() ? "input" : safe;
}

}  // namespace

namespace {

struct Walked {
  std::vector<fs::path> files;
  std::vector<std::string> skipped;
  std::vector<std::string> warnings;
};

// Where the walk is: the folder paths are relative to cwd, and the output
// folder is never entered, whatever path reaches it.
struct Place {
  fs::path cwd;
  std::optional<keep::FileIdentity> output;  // none: it does not exist yet, so it lies in no input
};

bool isOutput(const fs::path& folder, const Place& place) {
  std::error_code ec;
  return place.output && keep::identityOf(folder, ec) == place.output;
}

// One entry of a listing: a regular file is a source, what is neither file
// nor folder is skipped with its type, and what cannot even be looked at (a
// path longer than the system takes) is a warning with the reason. True
// unless it is the output folder.
bool sortEntry(const FolderEntry& entry, const Place& place, std::vector<fs::path>& files, Walked& out) {
  if (entry.type == EntryType::Folder) return !isOutput(entry.path, place);
  if (entry.type == EntryType::File) {
    files.push_back(entry.path);
    return true;
  }
  std::error_code typeError;
  // Only whether the entry can be looked at: its type below is what a link leads to.
  (void)fs::symlink_status(osPath(entry.path), typeError);
  if (typeError)
    out.warnings.push_back(pathProblem("cannot read", entry.path, typeError));
  else
    out.skipped.push_back(printable(pathText(entry.path)) + ": " +
                          fileTypeName(fs::status(osPath(entry.path), typeError).type()));
  return true;
}

// Every regular file below a folder; a folder that cannot be read, this one
// or any below it, is a warning and the walk goes on.
void walk(const fs::path& folder, const Place& place, Walked& out) {
  // The walk lists folders itself (any path length on Windows); the type
  // comes with the listing, no call per file for plain files and folders.
  const auto unreadable = [&](const fs::path& f, std::error_code why) {
    out.warnings.push_back(pathProblem("cannot read the folder", f, why));
  };
  const std::error_code ec = walkFolder(
      folder, [&](const FolderEntry& entry) { return sortEntry(entry, place, out.files, out); }, unreadable);
  if (ec) unreadable(folder, ec);
}

// A file found below an input (or given itself), before it is a Source.
struct Found {
  fs::path path;
  std::string rel;
  const fs::path* input;  // null: given as a file
  std::string prefix;     // the input's own folder name when there are several
};

// The files below one input folder, sorted by their path below it. The
// folders at its top are walked side by side.
std::vector<Found> findBelow(const fs::path& input, const Place& place, const std::string& prefix, unsigned jobs,
                             SourceList& list) {
  std::vector<fs::path> folders;
  std::vector<FolderEntry> entries;
  Walked top;
  const std::error_code ec = listFolder(input, entries);
  for (const FolderEntry& entry : entries)
    if (sortEntry(entry, place, top.files, top) && entry.type == EntryType::Folder) folders.push_back(entry.path);
  if (ec) throw FatalError(pathProblem("cannot read the folder", input, ec));
  std::vector<Walked> walked(folders.size());
  forEachIndex(folders.size(), jobs, [&](size_t i) { walk(folders[i], place, walked[i]); });
  walked.insert(walked.begin(), std::move(top));
  std::vector<fs::path> files;
  for (Walked& w : walked) {
    files.insert(files.end(), w.files.begin(), w.files.end());
    list.skipped.insert(list.skipped.end(), w.skipped.begin(), w.skipped.end());
    list.warnings.insert(list.warnings.end(), w.warnings.begin(), w.warnings.end());
  }
  std::vector<Found> found;
  for (fs::path& file : files) {
    std::string rel = genericPathText(file.lexically_relative(input));
    found.push_back({std::move(file), std::move(rel), &input, prefix});
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.rel < b.rel; });
  return found;
}

// A found file with its names, size and time.
Source sourceOf(const Found& f, const fs::path& cwd) {
  std::string problem;
  if (f.input == nullptr) {  // a file given as it is; a walk finds regular files only
    std::error_code statError;
    const fs::file_status status = fs::status(osPath(f.path), statError);
    if (!fs::is_regular_file(status)) problem = fileTypeName(status.type());
  }
  Source s = sourceFile(
      f.path, cwd, f.input ? genericPathText((*f.input / pathFromText(f.rel)).lexically_normal()) : pathText(f.path),
      std::move(problem));
  s.matchPath = f.rel;
  s.relative = printable(f.prefix.empty() ? f.rel : f.prefix + "/" + f.rel);
  s.below = f.prefix.empty() ? f.rel : f.prefix + "/" + f.rel;
  s.inputRoot = genericPathText(f.input ? (cwd / *f.input).lexically_normal() : s.absolute);
  s.parts = safeRelativePath(f.rel);
  if (!f.prefix.empty()) s.parts.insert(s.parts.begin(), f.prefix);
  return s;
}

}  // namespace

Source sourceFile(const fs::path& path, const fs::path& cwd, std::string display, std::string problem) {
  Source s;
  s.path = path;
  s.absolute = (cwd / path).lexically_normal();
  s.key = genericPathText(s.absolute);
  s.display = std::move(display);
  s.problem = std::move(problem);
  if (s.problem.empty()) {
    std::error_code statError;
    s.size = fs::file_size(osPath(path), statError);
    if (statError) s.size = 0;
    s.modified = modifiedTime(lastWriteTime(path, statError));
  }
  return s;
}

namespace {

// The numbered data files of a TEX archive are read through its index, not on
// their own; so is one given alone while its index lies beside it.
void markTexData(std::vector<Source>& sources) {
  std::set<fs::path> texIndexFolders;
  for (const Source& s : sources)
    if (s.problem.empty() && formats::isTexIndexName(pathText(s.path.filename())))
      texIndexFolders.insert(s.absolute.parent_path());
  for (Source& s : sources) {
    if (!s.problem.empty() || !formats::isTexDataName(pathText(s.path.filename()))) continue;
    s.texData = texIndexFolders.count(s.absolute.parent_path()) || hasTexIndexBeside(s.absolute);
  }
}

}  // namespace

SourceList collectSources(const std::vector<fs::path>& inputs, const fs::path& outputRoot, unsigned jobs) {
  SourceList list;
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  const Place place{cwd, keep::identityOf(outputRoot, ec)};
  std::vector<Found> found;
  for (const fs::path& input : inputs) {
    const auto status = fs::status(osPath(input), ec);
    if (ec || !fs::exists(status)) throw FatalError("no such file or folder: " + printable(pathText(input)));
    if (!fs::is_directory(status)) {
      found.push_back({input, pathText(input.filename()), nullptr, {}});
      continue;
    }
    const std::string prefix = inputs.size() > 1 ? inputName(input) : std::string();
    std::vector<Found> below = findBelow(input, place, prefix, jobs, list);
    found.insert(found.end(), std::make_move_iterator(below.begin()), std::make_move_iterator(below.end()));
  }
  // Names, sizes and times on several threads: one file at a time is what
  // keeps a large run waiting before its workers start.
  std::vector<Source> sources(found.size());
  forEachIndex(
      found.size(), jobs, [&](size_t i) { sources[i] = sourceOf(found[i], cwd); }, 64);
  std::unordered_set<std::string> seen;
  for (Source& s : sources) {
    if (!seen.insert(s.key).second) continue;  // given twice
    list.inputBytes += s.size;
    list.sources.push_back(std::move(s));
  }
  markTexData(list.sources);
  std::sort(list.warnings.begin(), list.warnings.end());  // the listings come in no particular order
  return list;
}

}  // namespace plughost
