/*
 * Turns the images in files, folders and archives into PNG files plus an HTML gallery, using
 * several threads. Run works in three steps that must follow one another: collect builds the fixed
 * list of sources, execute starts workers that take tasks from a shared queue, and finish names
 * and commits the results on the calling thread. A worker that meets an archive queues one task
 * for each member it wants. Pictures go to temporary files and are gathered, like the failures,
 * under one lock; both carry an ItemKey, and finish sorts by it before names are given out.
 */
#include "convert.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "folders.h"
#include "gallery.h"
#include "glob_match.h"
#include "host_calls.h"
#include "host_text.h"
#include "output_files.h"
#include "paths.h"
#include "safe_name.h"
#include "text_util.h"

namespace plughost {

namespace fs = std::filesystem;

bool globMatches(const std::string& glob, const std::string& name) { return globMatch(glob, name); }

namespace {

// After this many failing frames in one source the rest are not tried.
constexpr int kMaxFrameFailures = 16;
// Archive handles a worker keeps open for the members it fetches.
constexpr size_t kCachedArchives = 4;

// One input file, or an input that could not be read, in which case problem is set and workFile
// just reports it. Its index in sources_ is the source part of the ItemKey, so the vector must not
// be reordered or grow once tasks run.
struct Source {
  fs::path path;
  std::string display;             // printable
  std::string matchName;           // the name --match is tried on
  std::vector<std::string> parts;  // safe output components
  bool texData = false;            // a numbered data file beside a TEX index
  std::string problem;             // the input could not be read
};

// A unit of work for one thread: a whole source file, or one member of an archive. For a member,
// archive points to the plugin that listed it, so that workMember reopens the file with that
// plugin instead of offering it round again; for a file it stays null.
struct Task {
  uint32_t source = 0;
  bool isMember = false;
  MemberInfo member;
  const LoadedPlugin* archive = nullptr;
};

// A picture waiting for finish. An empty temp marks a frame without pixels: nothing was written
// for it, and wanted is empty too.
struct Produced {
  Picture picture;
  std::vector<std::string> wanted;
  fs::path temp;
};

struct WorkerState {
  std::deque<std::pair<uint32_t, OpenHandle>> archives;  // most recent first
};

// Pads with zeros to the width of the highest frame number, so that names sort in frame order.
// With 12 frames the highest is 11, two digits, and frame 3 gives ".03"; with 10 frames it is 9,
// and frame 3 gives ".3". A single frame gets no suffix.
std::string frameSuffix(int32_t frame, int32_t count) {
  if (count == 1) return "";
  const size_t width = std::to_string(count - 1).size();
  std::string digits = std::to_string(frame);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return "." + digits;
}

bool isTexDataName(const std::string& lowerName) {
  // tex<n>.dat with a signed decimal n
  if (!lowerName.starts_with("tex") || !lowerName.ends_with(".dat")) return false;
  std::string_view n(lowerName);
  // The length cannot wrap below zero: the prefix and the suffix tested above cannot overlap, so
  // the name has at least 7 characters. "tex.dat" leaves n empty and is turned down, being the
  // index itself; "tex-12.dat" leaves "-12" and passes.
  n = n.substr(3, n.size() - 7);
  if (!n.empty() && n[0] == '-') n.remove_prefix(1);
  return !n.empty() && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The path a member is offered under: the archive's path, then the member's
// safe name. Paths stay within what a Windows host can pass (259 units): when
// the whole name does not fit, the end of its last part (which holds the
// suffixes) is kept.
std::u16string memberPath(const std::u16string& archive, const std::vector<std::string>& parts) {
  constexpr size_t kMaxUnits = MAX_PATH - 1;
  std::u16string inner;
  for (const auto& part : parts) inner += u"\\" + utf8ToUtf16(part);
  // For example, an archive path of 200 units with 80 units of member path makes 280, over the
  // limit of 259. If the last part has 50 units, its final 32 are kept, and the result has 200 + 1
  // + 32 = 233 units. The shortened form needs at least one part.
  if (archive.size() + inner.size() <= kMaxUnits) return archive + inner;
  std::u16string last = utf8ToUtf16(parts.back());
  if (last.size() > 32) last.erase(0, last.size() - 32);
  return archive + u"\\" + last;
}

// Holds one conversion. It keeps references to the plugins, the options and the temporary folder,
// so these must outlive it. While the threads run, queueMutex_ guards queue_ and active_,
// resultMutex_ guards produced_ and failures_, and progressMutex_ guards finished_. The counters
// are atomic instead. sources_ needs no lock because the workers just read it.
class Run {
 public:
  Run(const PluginSet& plugins, const ConvertOptions& options, TempFolder& temp)
      : plugins_(plugins), options_(options), temp_(temp) {}

  void collect(const fs::path& outputRoot);
  void execute();
  ConvertReport finish(std::vector<Picture>& pictures);

 private:
  void push(Task task);
  bool pop(Task& task);
  void taskDone();
  void work(const Task& task, WorkerState& state);
  void workFile(const Task& task);
  void workMember(const Task& task, WorkerState& state);
  void convertImage(const OpenHandle& image, const Source& source, std::vector<std::string> parts, int64_t member,
                    const std::string& memberLabel);
  void fail(ItemKey key, const Source& source, const std::string& member, const std::string& plugin,
            const std::string& code, const std::string& detail);
  // A file or member that no plugin took: a failure when a plugin claims its
  // suffix (it should have been readable), else not an image.
  void refused(ItemKey key, const Source& source, const std::string& member, const std::string& name,
               const OfferResult& offer);
  void progressLoop();

  const PluginSet& plugins_;
  const ConvertOptions& options_;
  TempFolder& temp_;
  std::vector<Source> sources_;

  std::mutex queueMutex_;
  std::condition_variable queueReady_;
  std::deque<Task> queue_;
  // Tasks taken from the queue and not yet done. While it is above zero more tasks may still be
  // pushed, so an empty queue alone does not mean the end.
  size_t active_ = 0;

  std::mutex resultMutex_;
  std::vector<Produced> produced_;
  std::vector<Failure> failures_;

  std::atomic<uint64_t> total_{0}, done_{0};
  std::atomic<uint64_t> files_{0}, archives_{0}, members_{0}, emptyFrames_{0}, skipped_{0}, filtered_{0};
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex progressMutex_;
  std::condition_variable progressStop_;
  bool finished_ = false;
};

// The order built here becomes the order of names and reports: inputs as given, and the files of a
// folder sorted by relative path. An input that is missing is kept as a source with a problem, so
// that it is reported and not silently dropped.
void Run::collect(const fs::path& outputRoot) {
  std::set<fs::path> seen;
  auto add = [&](Source source) {
    std::error_code ec;
    // Files are compared by canonical path, so one that is reached both directly and through a
    // folder is taken once, at its first place. If the path cannot be resolved, the source is
    // kept.
    const fs::path canonical = fs::weakly_canonical(osPath(source.path), ec);
    if (!ec && !seen.insert(canonical).second) return;  // given twice
    sources_.push_back(std::move(source));
  };
  for (const fs::path& input : options_.inputs) {
    std::error_code ec;
    const auto status = fs::status(osPath(input), ec);
    if (ec || !fs::exists(status)) {
      Source s;
      s.path = input;
      s.display = printable(pathText(input));
      s.problem = ec ? ec.message() : "no such file or folder";
      sources_.push_back(std::move(s));
      continue;
    }
    if (!fs::is_directory(status)) {
      Source s;
      s.path = input;
      s.display = printable(pathText(input));
      s.matchName = pathText(input.filename());
      s.parts = safeRelativePath(s.matchName);
      add(std::move(s));
      continue;
    }
    std::vector<std::pair<std::string, fs::path>> files;
    ec = walkFolder(input, [&](const FolderEntry& entry) {
      if (entry.type == EntryType::Folder) {
        // The output folder may lie inside an input folder; its files are ours.
        std::error_code same;
        // equivalent gives false when the comparison fails, so a folder that cannot be compared is
        // not mistaken for the output folder.
        return !fs::equivalent(osPath(entry.path), osPath(outputRoot), same);
      }
      if (entry.type == EntryType::File)
        files.emplace_back(genericPathText(entry.path.lexically_relative(input)), entry.path);
      return true;
    });
    // Files found before the walk failed are still added below; the failure is recorded as a
    // source of its own.
    if (ec) {
      Source s;
      s.path = input;
      s.display = printable(pathText(input));
      s.problem = "cannot read the folder: " + ec.message();
      sources_.push_back(std::move(s));
    }
    std::sort(files.begin(), files.end());
    for (auto& [rel, path] : files) {
      Source s;
      s.path = path;
      s.display = printable(genericPathText((input / rel).lexically_normal()));
      s.matchName = rel;
      s.parts = safeRelativePath(rel);
      add(std::move(s));
    }
  }
  // The numbered data files of a TEX archive are read through its index, not on their own.
  std::set<std::string> texIndexFolders;
  // Two passes, since an index may stand after its data files in the list. A tex0.dat with no
  // tex.dat from the same folder among the sources keeps texData false and is offered to the
  // plugins like other files.
  for (const Source& s : sources_)
    if (s.problem.empty() && asciiLower(pathText(s.path.filename())) == "tex.dat")
      texIndexFolders.insert(pathText(s.path.parent_path().lexically_normal()));
  for (Source& s : sources_)
    if (s.problem.empty() && isTexDataName(asciiLower(pathText(s.path.filename()))) &&
        texIndexFolders.count(pathText(s.path.parent_path().lexically_normal())))
      s.texData = true;
}

void Run::push(Task task) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(std::move(task));
  }
  ++total_;
  queueReady_.notify_one();
}

bool Run::pop(Task& task) {
  std::unique_lock<std::mutex> lock(queueMutex_);
  // A worker sleeps while the queue is empty but other tasks run, as one of them may be an archive
  // about to add members. It stops when nothing is queued and nothing is active. Taking a task and
  // raising active_ happen under one lock; otherwise another worker could see an empty queue with
  // active_ still zero and quit too early.
  queueReady_.wait(lock, [&] { return !queue_.empty() || active_ == 0; });
  if (queue_.empty()) return false;
  task = std::move(queue_.front());
  queue_.pop_front();
  ++active_;
  return true;
}

void Run::taskDone() {
  bool all = false;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    --active_;
    all = queue_.empty() && active_ == 0;
  }
  ++done_;
  // A push wakes one worker, but the end has to wake all that sleep, or they would wait for tasks
  // that no longer come and the joins in execute would not return.
  if (all) queueReady_.notify_all();
}

void Run::fail(ItemKey key, const Source& source, const std::string& member, const std::string& plugin,
               const std::string& code, const std::string& detail) {
  std::lock_guard<std::mutex> lock(resultMutex_);
  failures_.push_back({key, source.display, member, plugin, code, detail});
}

void Run::refused(ItemKey key, const Source& source, const std::string& member, const std::string& name,
                  const OfferResult& offer) {
  if (!offer.ioError.empty()) {
    fail(key, source, member, "", "Unreadable", offer.ioError);
    return;
  }
  const auto claimers = plugins_.claiming(name);
  if (claimers.empty()) {
    ++skipped_;
    return;
  }
  // Report the code of the first plugin that claims the suffix, and name every claimer.
  std::string code = "Failed", detail = "at Open";
  // If A and B both claim the suffix, in that order, and refused with codes X and Y, the failure
  // carries A's name and code X, with the detail "at Open; B Y". Plugins that refused without
  // claiming the suffix are passed over.
  bool first = true;
  for (const LoadedPlugin* claimer : claimers) {
    for (const Refusal& r : offer.refusals) {
      if (r.plugin != claimer) continue;
      if (first)
        code = resultCodeName(r.code);
      else
        detail += "; " + claimer->name + " " + resultCodeName(r.code);
      first = false;
    }
  }
  fail(key, source, member, claimers.front()->name, code, detail);
}

void Run::work(const Task& task, WorkerState& state) {
  if (task.isMember)
    workMember(task, state);
  else
    workFile(task);
}

void Run::workFile(const Task& task) {
  const Source& source = sources_[task.source];
  const ItemKey key{task.source, -1, -1};
  if (!source.problem.empty()) {
    fail(key, source, "", "", "NotFound", source.problem);
    return;
  }
  ++files_;
  if (source.texData) {
    ++skipped_;
    return;
  }
  OfferResult offer = offerFile(plugins_, source.path);
  if (!offer.handle) {
    refused(key, source, "", pathText(source.path.filename()), offer);
    return;
  }
  const OpenHandle& handle = offer.handle;
  if (handle.plugin().family() == PluginFamily::Image) {
    // The pattern is tried on the file's name only once the file proves to be an image. An archive
    // is not held to it by its own name; its members are tested below instead, so a pattern meant
    // for members still reaches into archives.
    if (!options_.match.empty() && !globMatches(options_.match, source.matchName)) {
      ++filtered_;
      return;
    }
    convertImage(handle, source, source.parts, -1, "");
    return;
  }
  ++archives_;
  std::vector<MemberInfo> members;
  CallError error;
  if (!listMembers(handle, members, error)) {
    fail(key, source, "", handle.owner().name, error.code, error.detail);
    return;
  }
  members_ += members.size();
  for (MemberInfo& m : members) {
    if (!options_.match.empty() && !globMatches(options_.match, m.name)) {
      ++filtered_;
      continue;
    }
    push(Task{task.source, true, std::move(m), &handle.owner()});
  }
}

void Run::workMember(const Task& task, WorkerState& state) {
  const Source& source = sources_[task.source];
  const MemberInfo& member = task.member;
  const std::string label = member.name.empty() ? "#" + std::to_string(member.index) : printable(member.name);
  const ItemKey key{task.source, member.index, -1};
  if (member.size > kMaxMemberBytes) {
    fail(key, source, label, task.archive->name, "TooLarge",
         "the member is listed with " + std::to_string(member.size) + " bytes");
    return;
  }
  // Each worker reads members through archive handles of its own.
  auto cached = std::find_if(state.archives.begin(), state.archives.end(),
                             [&](const auto& entry) { return entry.first == task.source; });
  if (cached == state.archives.end()) {
    OfferResult reopened = openWith(*task.archive, source.path);
    std::vector<MemberInfo> ignored;
    CallError error;
    if (!reopened.handle) {
      fail(key, source, label, task.archive->name,
           reopened.refusals.empty() ? "Unreadable" : resultCodeName(reopened.refusals.front().code),
           "the archive could not be opened again");
      return;
    }
    if (!listMembers(reopened.handle, ignored, error)) {  // some archive plugins serve members only once listed
      fail(key, source, label, task.archive->name, error.code, error.detail);
      return;
    }
    // New handles go in front, and a fifth pushes out the one opened longest ago. Inserting into a
    // deque invalidates its iterators, so cached has to be set anew.
    state.archives.emplace_front(task.source, std::move(reopened.handle));
    if (state.archives.size() > kCachedArchives) state.archives.pop_back();
    cached = state.archives.begin();
  }
  // Declared before the offer below, so that on an early return or an exception too the offer's
  // handle is destroyed while these bytes still exist.
  HostBlock block;
  CallError error;
  if (!fetchMember(cached->second, member.index, block, error)) {
    fail(key, source, label, task.archive->name, error.code, error.detail);
    return;
  }
  // A second size test, on what was really handed over; the first could go only by the size in the
  // listing.
  if (block.size() > static_cast<size_t>(INT32_MAX)) {
    fail(key, source, label, task.archive->name, "TooLarge",
         "GetFile handed out " + std::to_string(block.size()) + " bytes");
    return;
  }
  // The member is offered under the archive's own path with its safe name
  // behind it: the suffix rules see the member's name, and a plugin that reads
  // the path cannot reach a real file through it (the archive is no folder).
  const std::vector<std::string> memberParts = safeRelativePath(member.name);
  const std::u16string path = memberPath(pluginPath(fs::absolute(source.path)), memberParts);
  OfferResult offer = offerMemory(plugins_, path, block.bytes());  // the block outlives the handle
  if (!offer.handle) {
    refused(key, source, label, member.name, offer);
    return;
  }
  if (offer.handle.plugin().family() != PluginFamily::Image) {
    ++skipped_;  // an archive inside an archive is not entered
    return;
  }
  // A member's pictures go below a folder named after the archive: source parts "a.pak" and member
  // parts "x", "y.tex" join to a.pak, x, y.tex.
  std::vector<std::string> parts = source.parts;
  parts.insert(parts.end(), memberParts.begin(), memberParts.end());
  convertImage(offer.handle, source, std::move(parts), member.index, label);
  offer.handle.reset();  // close before the block it may borrow goes
}

void Run::convertImage(const OpenHandle& image, const Source& source, std::vector<std::string> parts, int64_t member,
                       const std::string& memberLabel) {
  // The index is worked out from the address, so source must be an element of sources_ itself, not
  // a copy.
  const ItemKey key{static_cast<uint32_t>(&source - sources_.data()), member, -1};
  const std::string& pluginName = image.owner().name;
  ImageSummary summary;
  CallError error;
  if (!imageSummary(image, summary, error)) {
    fail(key, source, memberLabel, pluginName, error.code, error.detail);
    return;
  }
  if (summary.count == 0) {
    ++skipped_;  // nothing in it to show
    return;
  }
  int failed = 0;
  // parts.back() is overwritten for each frame, so the plain name is kept aside: "a.tex" with 12
  // frames gives "a.tex.00.png", then "a.tex.01.png".
  const std::string base = parts.back();
  for (int32_t f = 0; f < summary.count; ++f) {
    ItemKey frameKey = key;
    frameKey.frame = f;
    Frame frame;
    if (!fetchFrame(image, f, frame, error)) {
      fail(frameKey, source, memberLabel, pluginName, error.code, error.detail);
      // Failures are counted over the whole image, not in a row. With 40 frames that all fail, the
      // 16th failure is frame 15; one more entry, keyed to frame 16, then says that frames 16 to
      // 39 were not tried. If frame 15 is the last one, nothing is left to give up on and no such
      // entry is made.
      if (++failed >= kMaxFrameFailures && f + 1 < summary.count) {
        frameKey.frame = f + 1;
        fail(frameKey, source, memberLabel, pluginName, "GaveUp",
             "frames " + std::to_string(f + 1) + " to " + std::to_string(summary.count - 1) + " not tried after " +
                 std::to_string(failed) + " failures");
        return;
      }
      continue;
    }
    Produced out;
    out.picture = {frameKey,
                   source.display,
                   memberLabel,
                   summary.count,
                   frame.header.width,
                   frame.header.height,
                   frame.header.colourType,
                   ""};
    if (frame.empty()) {
      ++emptyFrames_;
      std::lock_guard<std::mutex> lock(resultMutex_);
      produced_.push_back(std::move(out));
      continue;
    }
    out.temp = temp_.next(".png");
    std::string writeError;
    CFile file(out.temp, "wb");
    bool written = file.get() != nullptr && writePng(file.get(), frame.view, options_.pngLevel, writeError);
    // close is called whether or not the PNG was written, and before the file is removed below. A
    // failing close counts as a write error, because buffered bytes may go to the disk only then.
    if (!file.close() && written) {
      written = false;
      writeError = "cannot close the file";
    }
    if (!written) {
      std::error_code ignored;
      fs::remove(out.temp, ignored);
      fail(frameKey, source, memberLabel, pluginName, "WriteError",
           writeError.empty() ? "cannot create a temporary file" : writeError);
      continue;
    }
    parts.back() = base + frameSuffix(f, summary.count) + ".png";
    out.wanted = parts;
    std::lock_guard<std::mutex> lock(resultMutex_);
    produced_.push_back(std::move(out));
  }
}

void Run::progressLoop() {
  std::unique_lock<std::mutex> lock(progressMutex_);
  // The wait is also the timer: after 200 ms it gives false and the line is drawn again, and once
  // finished_ is set it gives true and the loop ends. The total can grow from one line to the
  // next, as archives add their members. 300 items done in 2 s show as 150/s.
  while (!progressStop_.wait_for(lock, std::chrono::milliseconds(200), [&] { return finished_; })) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const uint64_t done = done_, total = total_;
    char line[160];
    std::snprintf(line, sizeof line, "\r\x1b[2K%llu of %llu items  %.0f/s  %.1f s elapsed",
                  static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                  elapsed > 0 ? done / elapsed : 0.0, elapsed);
    std::cerr << line << std::flush;
  }
  std::cerr << "\r\x1b[2K" << std::flush;
}

void Run::execute() {
  // The source files are queued before the first worker starts; otherwise a worker could find the
  // queue empty with nothing active and quit at once.
  for (uint32_t i = 0; i < sources_.size(); ++i) push(Task{i, false, {}, nullptr});
  std::thread progress;
  if (options_.progress) progress = std::thread([this] { progressLoop(); });
  auto worker = [this] {
    WorkerState state;
    Task task;
    while (pop(task)) {
      // Exceptions must stop here: one that left the thread function would end the process, and
      // one that skipped taskDone would leave active_ above zero and the other workers waiting for
      // good.
      try {
        work(task, state);
      } catch (const std::exception& e) {
        const Source& source = sources_[task.source];
        fail({task.source, task.isMember ? task.member.index : -1, -1}, source,
             task.isMember ? printable(task.member.name) : "", task.archive ? task.archive->name : "", "HostError",
             printable(e.what()));
      } catch (...) {
        fail({task.source, task.isMember ? task.member.index : -1, -1}, sources_[task.source],
             task.isMember ? printable(task.member.name) : "", task.archive ? task.archive->name : "", "HostError",
             "an unknown exception");
      }
      taskDone();
    }
  };
  std::vector<std::thread> workers;
  const unsigned jobs = std::max(1u, options_.jobs);
  for (unsigned i = 0; i < jobs; ++i) workers.emplace_back(worker);
  for (auto& w : workers) w.join();
  if (progress.joinable()) {
    {
      // finished_ is changed under the lock, or the change could fall between the progress
      // thread's test and its sleep and be noticed only at the next timeout.
      std::lock_guard<std::mutex> lock(progressMutex_);
      finished_ = true;
    }
    progressStop_.notify_all();
    progress.join();
  }
}

// Runs after the workers have been joined, so it uses their results without a lock. Pictures ask
// for their names in key order, whatever order the threads produced them in, and the gallery asks
// before them all.
ConvertReport Run::finish(std::vector<Picture>& pictures) {
  ConvertReport report;
  std::sort(produced_.begin(), produced_.end(),
            [](const Produced& a, const Produced& b) { return a.picture.key < b.picture.key; });

  OutputNames names(options_.output, options_.overwrite);
  names.reserve(temp_.name());
  const auto galleryParts = names.place({"index.html"});
  for (Produced& p : produced_) {
    if (p.temp.empty()) {
      pictures.push_back(p.picture);
      continue;
    }
    const Source& source = sources_[p.picture.key.source];
    try {
      const auto final = names.place(p.wanted);
      fs::path target = options_.output;
      for (const auto& part : final) target /= part;
      std::string error;
      if (commitFile(p.temp, target, options_.overwrite, error)) {
        p.picture.file = joinPath(final);
        ++report.counts.images;
        pictures.push_back(p.picture);
      } else {
        failures_.push_back({p.picture.key, source.display, p.picture.member, "", "WriteError", error});
      }
    } catch (const fs::filesystem_error& e) {
      failures_.push_back({p.picture.key, source.display, p.picture.member, "", "WriteError", e.what()});
    }
  }

  // Code, detail and plugin settle the order of failures that share a key, which the threads may
  // have added in either order.
  std::sort(failures_.begin(), failures_.end(), [](const Failure& a, const Failure& b) {
    return std::tie(a.key, a.code, a.detail, a.plugin) < std::tie(b.key, b.code, b.detail, b.plugin);
  });
  report.failures = std::move(failures_);
  for (const Failure& f : report.failures) ++report.failuresByCode[f.code];
  report.counts.files = files_;
  report.counts.archives = archives_;
  report.counts.members = members_;
  report.counts.emptyFrames = emptyFrames_;
  report.counts.skipped = skipped_;
  report.counts.filtered = filtered_;

  const std::string html = galleryHtml(pictures, report);
  const fs::path galleryTemp = temp_.next(".html");
  fs::path gallery = options_.output;
  for (const auto& part : galleryParts) gallery /= part;
  std::string error;
  if (writeBytes(galleryTemp, {reinterpret_cast<const uint8_t*>(html.data()), html.size()}, error) &&
      commitFile(galleryTemp, gallery, options_.overwrite, error)) {
    report.gallery = gallery;
  } else {
    // The page is built before this failure can be known, so it shows up in the report alone.
    // UINT32_MAX as the source keeps the sorted list in key order although the entry is added at
    // the end. report.gallery stays empty, and printSummary then leaves out its line.
    Source none;
    none.display = printable(pathText(gallery));
    report.failures.push_back({{UINT32_MAX, -1, -1}, none.display, "", "", "WriteError", error});
    ++report.failuresByCode["WriteError"];
  }
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  return report;
}

}  // namespace

ConvertReport runConvert(const PluginSet& plugins, const ConvertOptions& options) {
  // The output folder has to exist before collect runs, since collect compares the folders it
  // meets with it.
  fs::create_directories(osPath(options.output));
  TempFolder temp(options.output);
  Run run(plugins, options, temp);
  run.collect(options.output);
  run.execute();
  std::vector<Picture> pictures;
  return run.finish(pictures);
}

// A failure in frame 3 of a member prints as "failed: a.pak member x.tex frame 3: A X (detail)".
// Empty parts are left out, and so is a frame of -1, which stands for the whole item.
void printFailures(const std::vector<Failure>& failures, std::ostream& out) {
  for (const Failure& f : failures) {
    out << "failed: " << f.source;
    if (!f.member.empty()) out << " member " << f.member;
    if (f.key.frame >= 0) out << " frame " << f.key.frame;
    out << ": ";
    if (!f.plugin.empty()) out << f.plugin << " ";
    out << f.code;
    if (!f.detail.empty()) out << " (" << f.detail << ")";
    out << "\n";
  }
}

void printSummary(const ConvertReport& report, std::ostream& out) {
  const ConvertCounts& c = report.counts;
  out << "files: " << c.files << " (archives: " << c.archives << ", members: " << c.members
      << ", not images: " << c.skipped;
  if (c.filtered) out << ", left out by --match: " << c.filtered;
  out << ")\n";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f", report.seconds);
  out << "images written: " << c.images;
  if (c.emptyFrames) out << " (and " << c.emptyFrames << " empty frames)";
  out << " in " << seconds << " s\n";
  out << "failures: " << report.failures.size();
  if (!report.failuresByCode.empty()) {
    out << " (";
    bool first = true;
    // The map is ordered by code, so two write errors and one oversized member print as "failures:
    // 3 (TooLarge: 1, WriteError: 2)".
    for (const auto& [code, n] : report.failuresByCode) {
      out << (first ? "" : ", ") << code << ": " << n;
      first = false;
    }
    out << ")";
  }
  out << "\n";
  if (!report.gallery.empty()) out << "gallery: " << printable(pathText(report.gallery)) << "\n";
}

}  // namespace plughost
