#include "sources.h"

#include <algorithm>
#include <set>
#include <thread>

#include "errors.h"
#include "safe_name.h"
#include "text_util.h"

namespace plughost {

namespace fs = std::filesystem;

bool isTexDataName(const std::string& fileName) {
  // tex<n>.dat with a signed decimal n
  const std::string lower = asciiLower(fileName);
  if (!lower.starts_with("tex") || !lower.ends_with(".dat") || lower.size() < 8) return false;
  std::string_view n(lower);
  n = n.substr(3, n.size() - 7);
  if (!n.empty() && n[0] == '-') n.remove_prefix(1);
  return !n.empty() && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int64_t modifiedTime(const fs::file_time_type& time) {
  // Nanoseconds since 1970, whatever epoch the file clock has.
  const auto system = std::chrono::file_clock::to_sys(time);
  return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(system.time_since_epoch()).count());
}

namespace {

// The sizes of the archive and of its TEX data files.
std::vector<uint64_t> archiveSizes(const fs::path& archive) {
  std::error_code ec;
  std::vector<uint64_t> sizes;
  const uint64_t own = fs::file_size(archive, ec);
  sizes.push_back(ec ? 0 : own);
  if (asciiLower(archive.filename().string()) != "tex.dat") return sizes;
  const fs::path folder = archive.parent_path().empty() ? fs::path(".") : archive.parent_path();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!isTexDataName(it->path().filename().string()) || !it->is_regular_file(typeError)) continue;
    sizes.push_back(it->file_size(typeError));
  }
  return sizes;
}

}  // namespace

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
  if (name.empty() || name == "." || name == "..") name = fs::absolute(input).lexically_normal().filename();
  if (name.empty()) name = fs::absolute(input).lexically_normal().parent_path().filename();
  const std::string safe = safeComponent(name.string());
  return safe.empty() ? "input" : safe;
}

}  // namespace

namespace {

// Sizes and times, on several threads: one file at a time is what keeps a
// large run waiting before its workers start.
void statSources(SourceList& list, unsigned jobs) {
  std::vector<Source>& sources = list.sources;
  const size_t threads = std::clamp<size_t>(jobs, 1, std::max<size_t>(1, sources.size() / 256));
  auto range = [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      Source& s = sources[i];
      if (!s.problem.empty()) continue;
      std::error_code ec;
      s.size = fs::file_size(s.path, ec);
      if (ec) s.size = 0;
      s.modified = modifiedTime(fs::last_write_time(s.path, ec));
    }
  };
  std::vector<std::thread> workers;
  const size_t chunk = (sources.size() + threads - 1) / threads;
  for (size_t t = 1; t < threads; ++t)
    workers.emplace_back(range, std::min(sources.size(), t * chunk), std::min(sources.size(), (t + 1) * chunk));
  range(0, std::min(sources.size(), chunk));
  for (auto& w : workers) w.join();
  for (const Source& s : sources) list.inputBytes += s.size;
}

}  // namespace

SourceList collectSources(const std::vector<fs::path>& inputs, const fs::path& outputRoot, unsigned jobs) {
  SourceList list;
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  const fs::path outputAbsolute = (cwd / outputRoot).lexically_normal();
  std::set<std::string> seen;
  const bool several = inputs.size() > 1;
  auto add = [&](const fs::path& path, const std::string& display, const std::string& rel, const fs::path& prefix,
                 const fs::directory_entry* entry) {
    Source s;
    s.path = path;
    s.absolute = (cwd / path).lexically_normal();
    s.key = s.absolute.generic_string();
    if (!seen.insert(s.key).second) return;  // given twice
    s.display = display;
    s.matchPath = rel;
    s.parts = safeRelativePath(rel);
    if (!prefix.empty()) s.parts.insert(s.parts.begin(), prefix.string());
    if (entry == nullptr) {
      std::error_code statError;
      const fs::file_status status = fs::status(path, statError);
      if (!fs::is_regular_file(status)) s.problem = fileTypeName(status.type());
    }
    list.sources.push_back(std::move(s));
  };
  for (const fs::path& input : inputs) {
    const auto status = fs::status(input, ec);
    if (ec || !fs::exists(status)) throw FatalError("no such file or folder: " + printable(input.string()));
    const fs::path prefix = several && fs::is_directory(status) ? fs::path(inputName(input)) : fs::path();
    if (!fs::is_directory(status)) {
      add(input, printable(input.string()), input.filename().string(), {}, nullptr);
      continue;
    }
    std::vector<fs::directory_entry> files;
    fs::recursive_directory_iterator it(input, fs::directory_options::skip_permission_denied, ec), end;
    if (ec) throw FatalError(pathProblem("cannot read the folder", input, ec));
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code typeError;
      // The entry's type as the folder listing gives it: no call per file for plain files and folders.
      if (it->is_directory(typeError)) {
        // The output folder may lie inside an input folder; its files are ours.
        if ((cwd / it->path()).lexically_normal() == outputAbsolute) it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file(typeError)) {
        list.skipped.push_back(printable(it->path().string()) + ": " + fileTypeName(it->status(typeError).type()));
        continue;
      }
      files.push_back(*it);
    }
    if (ec) throw FatalError(pathProblem("cannot read the folder", input, ec));
    std::vector<std::pair<std::string, size_t>> order;
    order.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i)
      order.emplace_back(files[i].path().lexically_relative(input).generic_string(), i);
    std::sort(order.begin(), order.end());
    for (const auto& [rel, i] : order)
      add(files[i].path(), printable((input / rel).lexically_normal().generic_string()), rel, prefix, &files[i]);
  }
  statSources(list, jobs);
  // The numbered data files of a TEX archive are read through its index, not on their own;
  // so is one given alone while its index lies beside it.
  std::set<fs::path> texIndexFolders;
  for (const Source& s : list.sources)
    if (s.problem.empty() && asciiLower(s.path.filename().string()) == "tex.dat")
      texIndexFolders.insert(s.absolute.parent_path());
  for (Source& s : list.sources) {
    if (!s.problem.empty() || !isTexDataName(s.path.filename().string())) continue;
    const fs::path folder = s.absolute.parent_path();
    std::error_code indexError;
    s.texData = texIndexFolders.count(folder) || fs::is_regular_file(folder / "TEX.DAT", indexError) ||
                fs::is_regular_file(folder / "tex.dat", indexError);
  }
  return list;
}

}  // namespace plughost
