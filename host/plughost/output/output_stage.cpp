#include "output_stage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <tuple>

#include "errors.h"
#include "folders.h"
#include "orva_version.h"
#include "os.h"
#include "paths.h"
#include "resume_plan.h"
#include "text_util.h"

namespace plughost {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTempPrefix = ".plughost-tmp-";

// The process id in a temp area's name (.plughost-tmp-<pid> or -<pid>-<n>), or 0.
long tempAreaOwner(const std::string& name) {
  if (!name.starts_with(kTempPrefix)) return 0;
  long pid = 0;
  for (size_t i = std::strlen(kTempPrefix); i < name.size() && name[i] != '-'; ++i) {
    if (name[i] < '0' || name[i] > '9' || pid > 100000000) return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

bool allDigits(const std::string& text, size_t from, size_t end) {
  if (from >= end) return false;
  for (size_t i = from; i < end; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// Whether a folder named like a temp area holds only what a run puts there:
// worker folders w<n> of <n>.part files. Anything else (a folder of the
// user's that happens to have such a name, in an input that is also the
// output) is left alone.
bool holdsOnlyTempFiles(const FolderEntry& area) {
  if (area.type != EntryType::Folder) return false;
  std::vector<FolderEntry> workers, parts;
  if (listFolder(area.path, workers)) return false;
  for (const FolderEntry& w : workers) {
    const std::string name = pathText(w.path.filename());
    if (w.type != EntryType::Folder || name[0] != 'w' || !allDigits(name, 1, name.size())) return false;
    parts.clear();
    if (listFolder(w.path, parts)) return false;
    for (const FolderEntry& p : parts) {
      const std::string part = pathText(p.path.filename());
      if (p.type != EntryType::File || !part.ends_with(".part") || !allDigits(part, 0, part.size() - 5)) return false;
    }
  }
  return true;
}

bool readText(const fs::path& file, std::string& text) {
  std::ifstream in(osPath(file), std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

// fopen/fclose as an owner.
class CFile {
 public:
  CFile(const fs::path& file, const char* mode) : file_(openFile(file, mode)) {}
  ~CFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  std::FILE* get() const { return file_; }
  bool close() {
    const int result = file_ != nullptr ? std::fclose(file_) : EOF;
    file_ = nullptr;
    return result == 0;
  }

 private:
  std::FILE* file_;
};

// Trivially destructible on purpose: with mingw-w64's static winpthreads a
// thread_local that has a destructor hangs the thread's exit (and the join).
struct WorkerArea {
  uint64_t stage = 0;  // the serial number of the stage, 0 for none
  size_t number = 0;
};
std::atomic<uint64_t> stagesMade{0};
thread_local WorkerArea workerArea;

}  // namespace

OutputStage::OutputStage(fs::path root, StageSettings settings)
    : root_(std::move(root)),
      settings_(std::move(settings)),
      names_(root_, settings_.overwrite, settings_.command == Command::Convert),
      serial_(++stagesMade) {
  std::error_code ec;
  fs::create_directories(osPath(root_), ec);
  if (ec || !fs::is_directory(osPath(root_), ec)) {
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    throw FatalError(pathProblem("cannot write to", root_, ec));
  }
  // The manifest first: a folder that is refused for it is left as it was.
  const fs::path manifestFile = root_ / kManifestName;
  if (fs::exists(fs::symlink_status(osPath(manifestFile), ec))) {
    Manifest prior;
    std::string problem;
    if (!fs::is_regular_file(fs::symlink_status(osPath(manifestFile), ec)) || !readText(manifestFile, manifestText_) ||
        !parseManifest(manifestText_, prior, problem)) {
      throw FatalError(printable(pathText(manifestFile)) +
                       " is not a manifest plughost can read; give another output folder, or move that file away");
    }
    for (SourceRecord& s : prior.sources) {
      priorOrder_.push_back(s.path);
      prior_[s.path] = std::move(s);
    }
    galleryName_ = prior.gallery;
    priorFiles_ = std::move(prior.files);
    if (prior.command != settings_.command || prior.settings != settings_.settings) settings_.force = true;
  }
  // Temp areas whose run is gone (killed, or the machine went down) are removed.
  std::vector<FolderEntry> entries;
  listFolder(root_, entries);
  for (const FolderEntry& entry : entries) {
    const long owner = tempAreaOwner(pathText(entry.path.filename()));
    // One named with our own id is an earlier process's that had the same id
    // (ids come back on Windows, and Wine gives every run the same few): ours
    // is made below.
    if (owner != 0 && (owner == os::processId() || !os::processAlive(owner)) && holdsOnlyTempFiles(entry))
      removeTree(entry.path);
  }
  for (unsigned n = 0;; ++n) {
    const fs::path candidate =
        root_ / (kTempPrefix + std::to_string(os::processId()) + (n ? "-" + std::to_string(n) : ""));
    std::error_code made;
    if (fs::create_directory(osPath(candidate), made)) {
      temp_ = candidate;
      break;
    }
    if (made || n > 100) throw FatalError(pathProblem("cannot write to", root_, made ? made : ec));
  }
  names_.reserve(pathText(temp_.filename()));
  names_.reserve(kManifestName);
  if (settings_.command == Command::Convert) names_.reserveArea(kThumbnailArea);
}

OutputStage::~OutputStage() { removeTree(temp_); }

void OutputStage::prepare(const std::vector<Source>& sources, const std::function<void(size_t)>& ready) {
  records_.assign(sources.size(), {});
  json_.assign(sources.size(), {});
  kept_.assign(sources.size(), false);
  stems_.assign(sources.size(), {});
  for (size_t i = 0; i < sources.size(); ++i) slotOf_[sources[i].key] = i;
  claimKept(planResume(sources));
  nameGallery();  // before the sources: a source named "index" must not push the gallery aside
  nameSources(sources, ready);
}

ResumeFacts OutputStage::resumeFacts() const {
  // The palettes of the earlier run that are still whole on disk.
  std::map<std::string, int> palettesOnDisk;
  for (const OutputRecord& f : priorFiles_)
    if (!f.palette.empty() && regularFileAt(f.path)) ++palettesOnDisk[f.palette];
  ResumeFacts facts;
  facts.force = settings_.force;
  facts.extras = settings_.extras;
  facts.onDisk = [this](const std::string& path) { return regularFileAt(path); };
  facts.paletteWhole = [palettes = std::move(palettesOnDisk)](const std::string& palette) {
    const auto found = palettes.find(palette);
    return found != palettes.end() && found->second >= 2;  // its .gpl and swatch
  };
  return facts;
}

bool OutputStage::regularFileAt(const std::string& path) const {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(osPath(root_ / pathFromText(path)), ec));
}

std::vector<const SourceRecord*> OutputStage::planResume(const std::vector<Source>& sources) {
  // First what was ours: files of sources to redo may be written again; files
  // of kept sources, and of sources not in this run, stay.
  const ResumeFacts facts = resumeFacts();
  std::vector<const SourceRecord*> claims;
  for (const auto& key : priorOrder_) {
    const SourceRecord& p = prior_.at(key);
    const auto slot = slotOf_.find(key);
    const Source* now = slot == slotOf_.end() ? nullptr : &sources[slot->second];
    if (resumePlan(p, now, facts) == Resume::Redo) {
      for (const OutputRecord& o : p.outputs)
        if (!o.path.empty()) names_.markFree(o.path);
      continue;
    }
    claims.push_back(&p);
    if (now != nullptr) {
      kept_[slot->second] = true;
      records_[slot->second] = p;
      records_[slot->second].display = now->display;
    }
  }
  if (!galleryName_.empty()) names_.markFree(galleryName_);
  for (const OutputRecord& f : priorFiles_) names_.markFree(f.path);
  return claims;
}

void OutputStage::claimKept(const std::vector<const SourceRecord*>& claims) {
  for (const SourceRecord* p : claims) {
    const auto slot = slotOf_.find(p->path);
    if (!p->stem.empty()) {
      const Stem s = names_.claimStem(p->stem);
      if (slot != slotOf_.end()) stems_[slot->second] = s;
    }
    for (const OutputRecord& o : p->outputs)
      if (!o.path.empty()) names_.claim(o.path);
  }
}

void OutputStage::nameSources(const std::vector<Source>& sources, const std::function<void(size_t)>& ready) {
  // Stems a batch at a time: the workers that start on them meanwhile name files too.
  constexpr size_t kBatch = 128;
  for (size_t begin = 0; begin < sources.size(); begin += kBatch) {
    const size_t end = std::min(sources.size(), begin + kBatch);
    std::vector<const std::vector<std::string>*> parts;
    for (size_t i = begin; i < end; ++i)
      if (!kept_[i]) parts.push_back(&sources[i].parts);
    const std::vector<Stem> named = names_.stems("", parts);
    for (size_t i = begin, n = 0; i < end; ++i) {
      if (!kept_[i]) {
        SourceRecord& r = records_[i];
        r.path = sources[i].key;
        r.display = sources[i].display;
        r.below = sources[i].below;
        r.inputRoot = sources[i].inputRoot;
        r.size = sources[i].size;
        r.modified = sources[i].modified;
        stems_[i] = named[n++];
        r.stem = stems_[i].path();
      }
      if (ready) ready(i);
    }
  }
}

void OutputStage::nameGallery() {
  if (settings_.command == Command::Convert && galleryName_.empty()) {
    const Stem index = names_.stem("", {"index"});
    galleryName_ = names_.file(index, ".html").path;
  } else if (!galleryName_.empty()) {
    names_.claim(galleryName_);
  }
}

Stem OutputStage::memberStem(size_t slot, const std::vector<std::string>& parts) {
  return names_.stem(stems_[slot].path(), parts);
}

uint64_t defaultBudget(uint64_t inputBytes) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  return inputBytes > (UINT64_MAX - kGiB) / 4 ? UINT64_MAX : 4 * inputBytes + kGiB;
}

void OutputStage::stop(const std::string& reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!stopped_.exchange(true)) stopReason_ = reason;
}

std::string OutputStage::stopReason() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopReason_;
}

fs::path OutputStage::tempFile() {
  // A folder of its own for each worker: one folder for every thread's files
  // makes the threads wait for each other in the file system.
  if (workerArea.stage != serial_) {
    workerArea.stage = serial_;
    workerArea.number = workerAreas_++;
    std::error_code ignored;
    fs::create_directory(osPath(temp_ / ("w" + std::to_string(workerArea.number))), ignored);
  }
  return temp_ / ("w" + std::to_string(workerArea.number)) / (std::to_string(tempCounter_++) + ".part");
}

bool OutputStage::commit(const fs::path& temp, const PlacedName& placed, std::string& error, int& errorNumber) {
  const fs::path target = root_ / pathFromText(placed.path);
  std::error_code ec;
  if (placed.replace) {
    fs::rename(osPath(temp), osPath(target), ec);
    if (!ec) return true;
    errorNumber = ec.value();
  } else if (os::moveNoReplace(temp, target, errorNumber)) {
    return true;
  }
  error = errorNumber == EEXIST ? "a file of that name appeared meanwhile"
                                : "cannot move into place: " + errorWords(errorNumber);
  return false;
}

bool OutputStage::fillTemp(const fs::path& temp, const Fill& fill, uint64_t& bytes, std::string& error,
                           int& errorNumber) {
  CFile file(temp, "wb");
  errno = 0;
  bool ok = file.get() != nullptr && fill(file.get(), error);
  errorNumber = errno;
  if (ok) {
    const int64_t end = filePosition(file.get());
    bytes = end > 0 ? static_cast<uint64_t>(end) : 0;
  }
  if (file.get() == nullptr) error = "cannot create a file in " + printable(pathText(temp_)) + ": " + errorWords(errno);
  if (!file.close() && ok) {
    ok = false;
    errorNumber = errno;
    error = "cannot finish the file: " + errorWords(errno);
  }
  if (!ok) {
    std::error_code ignored;
    fs::remove(osPath(temp), ignored);
    if (isNoSpace(errorNumber)) stop("no space left on the device of " + printable(pathText(root_)));
  }
  return ok;
}

bool OutputStage::placeTemp(const fs::path& temp, uint64_t bytes, const Stem& stem, const std::string& suffix,
                            const std::string& area, std::string& path, std::string& error) {
  if (settings_.budget != 0 && written_.fetch_add(bytes) + bytes > settings_.budget) {
    std::error_code ignored;
    fs::remove(osPath(temp), ignored);
    stop("the output would pass " + std::to_string(settings_.budget) +
         " bytes, the most this run may write (--max-output)");
    return false;
  }
  if (settings_.budget == 0) written_ += bytes;
  int errorNumber = 0;
  for (int attempt = 0;; ++attempt) {
    PlacedName placed;
    try {
      placed = names_.file(stem, suffix, area);
    } catch (const fs::filesystem_error& e) {
      error = "cannot make the folder: " + errorWords(e.code().value());
      errorNumber = e.code().value();
      break;
    }
    if (commit(temp, placed, error, errorNumber)) {
      path = placed.path;
      ++files_;
      return true;
    }
    if (errorNumber != EEXIST || attempt > 8) break;
  }
  std::error_code ignored;
  fs::remove(osPath(temp), ignored);
  if (isNoSpace(errorNumber)) stop("no space left on the device of " + printable(pathText(root_)));
  return false;
}

bool OutputStage::write(size_t slot, const Stem& stem, const std::string& suffix, OutputRecord meta, const Fill& fill,
                        const std::string& area, std::string* placed) {
  if (stopped()) return false;
  const fs::path temp = tempFile();
  std::string error, path;
  int errorNumber = 0;
  uint64_t bytes = 0;
  if (!fillTemp(temp, fill, bytes, error, errorNumber) || !placeTemp(temp, bytes, stem, suffix, area, path, error)) {
    if (!stopped())
      fail(slot, {.memberIndex = meta.memberIndex,
                  .member = meta.member,
                  .frame = meta.frame,
                  .code = FailureCode::WriteError,
                  .reason = error});
    return false;
  }
  meta.path = path;
  meta.bytes = bytes;
  if (placed != nullptr) *placed = path;
  std::lock_guard<std::mutex> lock(mutex_);
  records_[slot].outputs.push_back(std::move(meta));
  return true;
}

bool writeAll(std::FILE* file, std::span<const uint8_t> bytes, std::string& error) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    error = "cannot write: " + errorWords(errno);
    return false;
  }
  return true;
}

namespace {

Fill bytesFill(std::span<const uint8_t> bytes) {
  return [bytes](std::FILE* file, std::string& error) { return writeAll(file, bytes, error); };
}

}  // namespace

Stem OutputStage::runStem(const std::string& folder, const std::string& name) {
  return names_.stem("", {folder, name});
}

bool OutputStage::writeRunFile(const Stem& stem, const std::string& suffix, OutputRecord meta,
                               std::span<const uint8_t> bytes, std::string& error) {
  if (stopped()) return false;
  const fs::path temp = tempFile();
  std::string path;
  int errorNumber = 0;
  uint64_t size = 0;
  if (!fillTemp(temp, bytesFill(bytes), size, error, errorNumber) ||
      !placeTemp(temp, size, stem, suffix, "", path, error))
    return false;
  meta.path = path;
  meta.bytes = size;
  std::lock_guard<std::mutex> lock(mutex_);
  runFiles_.push_back(std::move(meta));
  return true;
}

bool OutputStage::keepRunFiles(const std::string& palette) {
  std::vector<const OutputRecord*> files;
  for (const OutputRecord& f : priorFiles_) {
    if (f.palette != palette) continue;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(osPath(root_ / pathFromText(f.path)), ec))) return false;
    files.push_back(&f);
  }
  if (files.size() < 2) return false;
  for (const OutputRecord* f : files) {
    names_.claim(f->path);
    std::lock_guard<std::mutex> lock(mutex_);
    runFiles_.push_back(*f);
  }
  return true;
}

bool OutputStage::writeBytes(size_t slot, const Stem& stem, const std::string& suffix, OutputRecord meta,
                             std::span<const uint8_t> bytes, const std::string& area, std::string* placed) {
  return write(slot, stem, suffix, std::move(meta), bytesFill(bytes), area, placed);
}

void OutputStage::listEmpty(size_t slot, OutputRecord meta) {
  meta.path.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  records_[slot].outputs.push_back(std::move(meta));
}

void OutputStage::fail(size_t slot, FailureRecord failure) {
  std::lock_guard<std::mutex> lock(mutex_);
  records_[slot].failures.push_back(std::move(failure));
}

void OutputStage::describe(size_t slot, SourceKind kind, const std::string& plugin) {
  std::lock_guard<std::mutex> lock(mutex_);
  records_[slot].kind = kind;
  records_[slot].plugin = plugin;
}

void OutputStage::count(size_t slot, uint64_t members, uint64_t notImages, uint64_t filtered) {
  std::lock_guard<std::mutex> lock(mutex_);
  records_[slot].members += members;
  records_[slot].notImages += notImages;
  records_[slot].filtered += filtered;
}

namespace {

// Outputs and failures in item order, whatever order the threads wrote them in.
SourceRecord ordered(SourceRecord r) {
  std::sort(r.outputs.begin(), r.outputs.end(), [](const OutputRecord& a, const OutputRecord& b) {
    return std::tie(a.memberIndex, a.frame, a.role, a.path) < std::tie(b.memberIndex, b.frame, b.role, b.path);
  });
  std::sort(r.failures.begin(), r.failures.end(), [](const FailureRecord& a, const FailureRecord& b) {
    return std::tie(a.memberIndex, a.frame, a.code, a.reason) < std::tie(b.memberIndex, b.frame, b.code, b.reason);
  });
  return r;
}

}  // namespace

void OutputStage::complete(size_t slot) {
  std::vector<std::string> stale;
  SourceRecord done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    records_[slot].complete = true;
    if (settings_.extras) records_[slot].extras = settings_.extras(records_[slot]);
    done = records_[slot];
  }
  // The entry is made here, on the worker's thread, not when the manifest is written.
  std::string entry = sourceJson(ordered(std::move(done)));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    json_[slot] = std::move(entry);
    SourceRecord& r = records_[slot];
    const auto prior = prior_.find(r.path);
    if (prior == prior_.end()) return;
    std::set<std::string> now;
    for (const OutputRecord& o : r.outputs) now.insert(o.path);
    for (const OutputRecord& o : prior->second.outputs)
      if (!o.path.empty() && !now.count(o.path)) stale.push_back(o.path);
  }
  // Files an earlier run wrote for this source that it no longer gives.
  for (const std::string& path : stale) {
    if (names_.handedOut(path)) continue;
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(osPath(root_ / pathFromText(path)), ec)))
      fs::remove(osPath(root_ / pathFromText(path)), ec);
  }
}

SourceRecord OutputStage::record(size_t slot) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_[slot];
}

std::vector<OutputRecord> OutputStage::runFiles() const {
  std::vector<OutputRecord> files;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    files = runFiles_;
  }
  std::sort(files.begin(), files.end(), [](const OutputRecord& a, const OutputRecord& b) {
    return std::tie(a.path, a.role) < std::tie(b.path, b.role);
  });
  return files;
}

Manifest OutputStage::manifestNow(std::vector<std::string>& json) const {
  Manifest m;
  m.plughost = ORVA_VERSION_TEXT;
  m.command = settings_.command;
  m.settings = settings_.settings;
  m.gallery = galleryName_;
  std::lock_guard<std::mutex> lock(mutex_);
  // The run's own files; those of an earlier run stay ours until they are written again or removed.
  m.files = runFiles_;
  std::set<std::string> ours;
  for (const OutputRecord& f : runFiles_) ours.insert(f.path);
  for (const OutputRecord& f : priorFiles_)
    if (!ours.count(f.path)) m.files.push_back(f);
  std::sort(m.files.begin(), m.files.end(), [](const OutputRecord& a, const OutputRecord& b) {
    return std::tie(a.path, a.role) < std::tie(b.path, b.role);
  });
  for (size_t i = 0; i < records_.size(); ++i) {
    const SourceRecord& r = records_[i];
    if (r.complete) {
      json.push_back(json_[i].empty() ? sourceJson(ordered(r)) : json_[i]);
      continue;
    }
    // Not finished: what it wrote so far, and what an earlier run wrote for
    // it, are all ours; the next run does it again.
    const auto prior = prior_.find(r.path);
    if (r.outputs.empty() && r.failures.empty() && prior == prior_.end()) continue;
    SourceRecord partial = r;
    partial.complete = false;
    if (prior != prior_.end()) {
      std::set<std::string> now;
      for (const OutputRecord& o : r.outputs) now.insert(o.path);
      for (const OutputRecord& o : prior->second.outputs)
        if (!o.path.empty() && !now.count(o.path)) partial.outputs.push_back(o);
    }
    json.push_back(sourceJson(ordered(std::move(partial))));
  }
  for (const std::string& key : priorOrder_)
    if (!slotOf_.count(key)) json.push_back(sourceJson(prior_.at(key)));
  return m;
}

bool OutputStage::writeWhole(const PlacedName& target, const std::string& text, std::string& error) {
  const fs::path temp = tempFile();
  uint64_t bytes = 0;
  int errorNumber = 0;
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  if (!fillTemp(temp, bytesFill({data, text.size()}), bytes, error, errorNumber)) return false;
  if (commit(temp, target, error, errorNumber)) return true;
  std::error_code ignored;
  fs::remove(osPath(temp), ignored);
  return false;
}

void OutputStage::saveManifest() {
  std::vector<std::string> sources;
  const Manifest header = manifestNow(sources);
  const std::string text = manifestJson(header, sources);
  if (text == manifestText_) return;
  std::string error;
  if (!writeWhole({kManifestName, true}, text, error))
    throw FatalError("cannot write " + printable(pathText(root_ / kManifestName)) + ": " + error);
  manifestText_ = text;
}

fs::path OutputStage::writeGallery(const PageMaker& make) {
  std::vector<PageFile> pages = make({});
  std::map<std::string, std::string> renamed;
  std::vector<PlacedName> placed;
  for (const PageFile& page : pages) {
    PlacedName p{galleryName_, true};  // index.html: named before the sources, so that none takes it
    if (page.name != "index.html") {
      const std::string base = page.name.ends_with(".html") ? page.name.substr(0, page.name.size() - 5) : page.name;
      p = names_.file(names_.stem("", {base}), ".html");
    }
    if (p.path != page.name) renamed[page.name] = p.path;
    placed.push_back(std::move(p));
  }
  if (!renamed.empty()) pages = make(renamed);
  fs::path index;
  std::set<std::string> written;
  for (size_t i = 0; i < pages.size() && i < placed.size(); ++i) {
    const fs::path target = root_ / pathFromText(placed[i].path);
    std::string old, error;
    const bool same = placed[i].replace && readText(target, old) && old == pages[i].text;
    if (!same && !writeWhole(placed[i], pages[i].text, error)) continue;
    if (i == 0) index = target;
    written.insert(placed[i].path);
    OutputRecord record;
    record.role = OutputRole::Gallery;
    record.path = placed[i].path;
    record.bytes = pages[i].text.size();
    std::lock_guard<std::mutex> lock(mutex_);
    runFiles_.push_back(std::move(record));
  }
  // Files of the run as a whole that an earlier run wrote and this one no longer has.
  std::vector<OutputRecord> prior;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::set<std::string> now;
    for (const OutputRecord& f : runFiles_) now.insert(f.path);
    for (const OutputRecord& f : priorFiles_)
      if (!now.count(f.path)) prior.push_back(f);
    priorFiles_.clear();
  }
  for (const OutputRecord& f : prior) {
    if (names_.handedOut(f.path)) continue;
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(osPath(root_ / pathFromText(f.path)), ec)))
      fs::remove(osPath(root_ / pathFromText(f.path)), ec);
  }
  return index;
}

}  // namespace plughost
