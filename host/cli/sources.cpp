/*
 * Turns the inputs of a run into one list of source files with their sizes, times, display names
 * and output name parts. collectSources gathers paths first, walking folders in parallel, then
 * sorts them within each input, and only then reads file details on several threads. Duplicates
 * and TEX data files are settled last on a single thread, because both need the whole list. Worker
 * threads write only to slots of their own, and folder errors are kept there until the calling
 * thread can throw. The archive size functions share the TEX naming rule with the list.
 */
#include "sources.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <unordered_set>

#include "errors.h"
#include "safe_name.h"
#include "text_util.h"

namespace plughost {

namespace fs = std::filesystem;

bool isTexDataName(const std::string& fileName) {
  // tex<n>.dat with a signed decimal n
  const std::string lower = asciiLower(fileName);
  // Eight characters are the least that leave one between "tex" and ".dat". The index "tex.dat"
  // has seven and is therefore not a data file.
  if (!lower.starts_with("tex") || !lower.ends_with(".dat") || lower.size() < 8) return false;
  std::string_view n(lower);
  // The 7 is the length of "tex" and ".dat" together: "tex-12.dat" leaves "-12", and after the
  // sign "12". "tex-.dat" leaves nothing and is refused.
  n = n.substr(3, n.size() - 7);
  if (!n.empty() && n[0] == '-') n.remove_prefix(1);
  return !n.empty() && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int64_t modifiedTime(const fs::file_time_type& time) {
  // Nanoseconds since 1970, whatever epoch the file clock has.
  const auto system = std::chrono::file_clock::to_sys(time);
  // Signed 64-bit nanoseconds reach about 292 years either side of 1970.
  return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(system.time_since_epoch()).count());
}

namespace {

// The sizes of the archive and of its TEX data files.
std::vector<uint64_t> archiveSizes(const fs::path& archive) {
  std::error_code ec;
  std::vector<uint64_t> sizes;
  const uint64_t own = fs::file_size(archive, ec);
  // The archive's own entry is always added, as 0 if its size cannot be read. The list is thus
  // never empty, which archiveBound needs to dereference its maximum.
  sizes.push_back(ec ? 0 : own);
  if (asciiLower(archive.filename().string()) != "tex.dat") return sizes;
  // A bare file name has an empty parent path, which cannot be listed; "." stands for the same
  // folder.
  const fs::path folder = archive.parent_path().empty() ? fs::path(".") : archive.parent_path();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!isTexDataName(it->path().filename().string()) || !it->is_regular_file(typeError)) continue;
    sizes.push_back(it->file_size(typeError));
  }
  return sizes;
}

}  // namespace

// The largest single file, not the sum. An index of 10 bytes with data files of 100 and 250 gives
// 250 here and 360 from archiveBytes.
uint64_t archiveBound(const fs::path& archive) {
  const auto sizes = archiveSizes(archive);
  return *std::max_element(sizes.begin(), sizes.end());
}

uint64_t archiveBytes(const fs::path& archive) {
  uint64_t total = 0;
  for (uint64_t size : archiveSizes(archive)) total += size;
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
  // "." and ".." say nothing about the folder, so the absolute path supplies the name. Normalising
  // may leave a trailing slash and with it an empty file name; the parent path then holds the
  // folder: "." in /a/b becomes "/a/b/" and yields "b". A root has no name at all and ends as
  // "input".
  if (name.empty() || name == "." || name == "..") name = fs::absolute(input).lexically_normal().filename();
  if (name.empty()) name = fs::absolute(input).lexically_normal().parent_path().filename();
  const std::string safe = safeComponent(name.string());
  return safe.empty() ? "input" : safe;
}

}  // namespace

namespace {

// fn(i) for every i below n, on up to jobs threads: one file at a time is
// what keeps a large run waiting before its workers start.
template <class F>
void parallelFor(size_t n, unsigned jobs, size_t grain, F fn) {
  // One thread per full grain of work, at least one and at most jobs. 1000 items with grain 64 and
  // 32 jobs give 15 threads; 100 items give 1. jobs = 0 counts as 1.
  const size_t threads = std::clamp<size_t>(jobs, 1, std::max<size_t>(1, n / grain));
  std::atomic<size_t> next{0};
  auto run = [&] {
    // The atomic increment hands each index to one thread only. fn must not throw, since an
    // exception leaving a worker thread ends the process.
    for (size_t i; (i = next++) < n;) fn(i);
  };
  std::vector<std::thread> workers;
  // Counting starts at 1 because the calling thread does its share through run() below.
  for (size_t t = 1; t < threads; ++t) workers.emplace_back(run);
  run();
  for (auto& w : workers) w.join();
}

struct Walked {
  std::vector<fs::path> files;
  std::vector<std::string> skipped;
  std::error_code error;
};

// Every regular file below a folder; the output folder is not entered.
void walk(const fs::path& folder, const fs::path& cwd, const fs::path& outputAbsolute, Walked& out) {
  // Errors go into the caller's slot instead of being thrown, as this runs on worker threads.
  std::error_code& ec = out.error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    // The entry's type as the folder listing gives it: no call per file for plain files and folders.
    if (it->is_directory(typeError)) {
      // Must happen before the next increment, which would otherwise step into the folder. The
      // comparison is by normalised text: with cwd /w, "in/../out" becomes "/w/out".
      if ((cwd / it->path()).lexically_normal() == outputAbsolute) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(typeError)) {
      out.skipped.push_back(printable(it->path().string()) + ": " + fileTypeName(it->status(typeError).type()));
      continue;
    }
    out.files.push_back(it->path());
  }
}

}  // namespace

SourceList collectSources(const std::vector<fs::path>& inputs, const fs::path& outputRoot, unsigned jobs) {
  SourceList list;
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  const fs::path outputAbsolute = (cwd / outputRoot).lexically_normal();
  const bool several = inputs.size() > 1;
  struct Found {
    fs::path path;
    std::string rel;
    // Points into the caller's inputs, which stay unchanged during the call.
    const fs::path* input;  // null: given as a file
    std::string prefix;
  };
  std::vector<Found> found;
  for (const fs::path& input : inputs) {
    const auto status = fs::status(input, ec);
    if (ec || !fs::exists(status)) throw FatalError("no such file or folder: " + printable(input.string()));
    if (!fs::is_directory(status)) {
      // A file given directly is known by its bare name and gets no prefix, even among several
      // inputs.
      found.push_back({input, input.filename().string(), nullptr, {}});
      continue;
    }
    // The folders at the top are walked side by side.
    std::vector<fs::path> folders;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(input, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code typeError;
      if (it->is_directory(typeError)) {
        if ((cwd / it->path()).lexically_normal() != outputAbsolute) folders.push_back(it->path());
      } else if (it->is_regular_file(typeError)) {
        files.push_back(it->path());
      } else {
        list.skipped.push_back(printable(it->path().string()) + ": " + fileTypeName(it->status(typeError).type()));
      }
    }
    if (ec) throw FatalError(pathProblem("cannot read the folder", input, ec));
    std::vector<Walked> walked(folders.size());
    parallelFor(folders.size(), jobs, 1, [&](size_t i) { walk(folders[i], cwd, outputAbsolute, walked[i]); });
    // Results are joined in folder order after all walks have ended, so thread timing has no
    // influence. The first folder error ends the run.
    for (Walked& w : walked) {
      if (w.error) throw FatalError(pathProblem("cannot read the folder", input, w.error));
      files.insert(files.end(), w.files.begin(), w.files.end());
      list.skipped.insert(list.skipped.end(), w.skipped.begin(), w.skipped.end());
    }
    const std::string prefix = several ? inputName(input) : std::string();
    // Marks where this input's files begin: sorting covers only them, so inputs keep the order in
    // which they were given.
    const size_t first = found.size();
    for (fs::path& file : files) {
      std::string rel = file.lexically_relative(input).generic_string();
      found.push_back({std::move(file), std::move(rel), &input, prefix});
    }
    std::sort(found.begin() + static_cast<std::ptrdiff_t>(first), found.end(),
              [](const Found& a, const Found& b) { return a.rel < b.rel; });
  }
  // Names, sizes and times on several threads.
  std::vector<Source> sources(found.size());
  // sources already has its full size, so no thread moves an element another one is writing.
  parallelFor(found.size(), jobs, 64, [&](size_t i) {
    const Found& f = found[i];
    Source& s = sources[i];
    s.path = f.path;
    // Normalised as text only. "a/../b.png" and "b.png" get the same key, while a link and its
    // target remain two sources.
    s.absolute = (cwd / f.path).lexically_normal();
    s.key = s.absolute.generic_string();
    s.display = printable(f.input ? (*f.input / f.rel).lexically_normal().generic_string() : f.path.string());
    s.matchPath = f.rel;
    s.relative = printable(f.prefix.empty() ? f.rel : f.prefix + "/" + f.rel);
    s.parts = safeRelativePath(f.rel);
    // With prefix "pics" and rel "a/b.png" the parts become "pics", "a", "b.png". The prefix has
    // already been through safeComponent in inputName.
    if (!f.prefix.empty()) s.parts.insert(s.parts.begin(), f.prefix);
    std::error_code statError;
    // Files from folders were checked while listing; one named directly may still be a device or a
    // FIFO. It stays in the list with its problem noted, and its size and time are not read.
    if (f.input == nullptr) {
      const fs::file_status status = fs::status(f.path, statError);
      if (!fs::is_regular_file(status)) s.problem = fileTypeName(status.type());
    }
    if (s.problem.empty()) {
      s.size = fs::file_size(f.path, statError);
      // On error file_size returns the largest possible value, which would ruin the inputBytes
      // total.
      if (statError) s.size = 0;
      s.modified = modifiedTime(fs::last_write_time(f.path, statError));
    }
  });
  std::unordered_set<std::string> seen;
  for (Source& s : sources) {
    // The first occurrence stays, and its size is counted once.
    if (!seen.insert(s.key).second) continue;  // given twice
    list.inputBytes += s.size;
    list.sources.push_back(std::move(s));
  }
  // The numbered data files of a TEX archive are read through its index, not on their own;
  // so is one given alone while its index lies beside it.
  std::set<fs::path> texIndexFolders;
  // Collected before the second loop, because an index may come later in the list than its data
  // files.
  for (const Source& s : list.sources)
    if (s.problem.empty() && asciiLower(s.path.filename().string()) == "tex.dat")
      texIndexFolders.insert(s.absolute.parent_path());
  for (Source& s : list.sources) {
    if (!s.problem.empty() || !isTexDataName(s.path.filename().string())) continue;
    const fs::path folder = s.absolute.parent_path();
    std::error_code indexError;
    // The set is asked first and saves a disk access when the index is itself a source. Both
    // spellings are tried for file systems that tell case apart. A data file with no index found
    // keeps texData false.
    s.texData = texIndexFolders.count(folder) || fs::is_regular_file(folder / "TEX.DAT", indexError) ||
                fs::is_regular_file(folder / "tex.dat", indexError);
  }
  return list;
}

}  // namespace plughost
