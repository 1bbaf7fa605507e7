#include "convert.h"

#include <chrono>

#include "errors.h"
#include "folder_identity.h"
#include "gallery.h"
#include "gallery_records.h"
#include "items.h"
#include "os.h"
#include "output_stage.h"
#include "paths.h"
#include "report_print.h"
#include "sources.h"
#include "text_util.h"
#include "work_queue.h"
#include "worker_pool.h"

namespace plughost {

namespace fs = std::filesystem;

namespace {

constexpr auto kManifestEvery = std::chrono::seconds(5);

void progressLine(const WorkQueue<Task>& queue, double elapsed, std::ostream& err) {
  const uint64_t done = queue.finished(), total = queue.total();
  char line[160];
  std::snprintf(line, sizeof line, "\r\x1b[2K%llu of %llu items  %.0f/s  %.1f s elapsed",
                static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                elapsed > 0 ? done / elapsed : 0.0, elapsed);
  err << line << std::flush;
}

// What changes the bytes of every picture: a change redoes every source.
PictureSettings pictureSettings(const ConvertOptions& o) {
  return {.pngLevel = o.pngLevel, .match = o.match, .opaque = o.opaque, .keyColour = o.keyColour};
}

// The extra files a source gets from what it gave: the animated thumbnail
// (and as asked the animation and the sheet) of a multi-frame source, the
// palettes of an indexed one. So --animate added to a finished run redoes
// the multi-frame sources only.
std::string extrasOf(const ConvertOptions& o, const SourceRecord& r) {
  bool multi = false, indexed = false;
  for (const OutputRecord& f : r.outputs)
    if (f.role == OutputRole::Frame && !f.path.empty()) {
      multi = multi || f.frameCount > 1;
      indexed = indexed || f.colourType == static_cast<int32_t>(ColourType::Indexed);
    }
  std::string extras;
  if (multi) extras = "fps=" + std::to_string(o.fps) + (o.animate ? ";animate" : "") + (o.sheet ? ";sheet" : "");
  if (indexed && o.palette) extras += extras.empty() ? "palette" : ";palette";
  return extras;
}

// The output stage's settings for this run.
StageSettings convertSettings(const ConvertOptions& options, uint64_t inputBytes) {
  StageSettings settings;
  settings.command = Command::Convert;
  settings.pictures = pictureSettings(options);
  settings.settings = settings.pictures->key();
  settings.extras = [&options](const SourceRecord& r) { return extrasOf(options, r); };
  settings.overwrite = options.overwrite;
  settings.force = options.force;
  settings.budget = options.maxOutput ? options.maxOutput : defaultBudget(inputBytes);
  settings.carried = options.carried;
  return settings;
}

// One worker: items off the queue until it is drained or the run stops; an
// item that throws is recorded as a failure of its own (what throws outside
// an item, the pool carries to the run).
void workLoop(WorkQueue<Task>& queue, Items& items, const OutputStage& output, const WorkerPool& pool) {
  Task task;
  const auto stop = [&] { return os::stopRequested() || output.stopped() || pool.stopping(); };
  while (queue.pop(task, stop)) {
    try {
      items.work(task);
    } catch (const std::exception& e) {
      items.crashed(task, printable(e.what()));
    } catch (...) {
      items.crashed(task, "an unknown exception");
    }
    queue.done();
  }
}

// Names the sources in order, each queued as soon as it has its name, while
// the workers already start on them.
void nameAndQueue(const std::vector<Source>& sources, OutputStage& output, Items& items, WorkQueue<Task>& queue,
                  WorkerPool& pool) {
  try {
    output.prepare(sources, [&](size_t slot) { items.queueSource(static_cast<uint32_t>(slot)); });
  } catch (...) {
    os::requestStop();
    queue.close();
    pool.join();
    throw;
  }
  queue.close();
}

// The gallery of the finished run, made while the manifest is written.
void writeGalleryOf(const std::vector<Source>& sources, OutputStage& output, ConvertReport& report) {
  WorkerPool manifest(1, [&](const WorkerPool&) { output.saveManifest(); });
  std::vector<SourceRecord> records;
  records.reserve(sources.size());
  for (size_t i = 0; i < sources.size(); ++i) records.push_back(output.record(i));
  const GalleryModel model = galleryModelOf(sources, records, output.runFiles(), report);
  manifest.wait();  // a failed save is thrown here
  report.gallery = output.writeGallery([&](const std::map<std::string, std::string>& renamed) {
    std::vector<PageFile> pages;
    for (GalleryFile& f : galleryPages(model, {}, renamed)) pages.push_back({std::move(f.path), std::move(f.content)});
    return pages;
  });
}

// An output folder that is an input folder, or holds one, is refused: the
// run would take its own files as sources, or mix them with the input's.
// One inside an input is fine, as the walk never enters it. A file input is
// refused where the output folder holds it (the folder it really lies in,
// links resolved): its pictures would be written in among the game's files.
void checkOutputPlace(const std::vector<fs::path>& inputs, const fs::path& output) {
  for (const fs::path& input : inputs) {
    std::error_code ec;
    const fs::file_status status = fs::status(osPath(input), ec);
    // A missing input is said before the output folder is made.
    if (ec || !fs::exists(status)) throw FatalError("no such file or folder: " + printable(pathText(input)));
    const std::string names = printable(pathText(output)) + " and " + printable(pathText(input));
    if (!fs::is_directory(status)) {
      const fs::path real = fs::canonical(osPath(input), ec);
      const keep::FolderRelation relation =
          ec ? keep::FolderRelation::Apart : keep::relateFolders(output, real.parent_path(), ec);
      if (relation == keep::FolderRelation::Same || relation == keep::FolderRelation::InputInsideOutput)
        throw UsageError("the input file lies inside the output folder (" + names + "); give another output folder");
      continue;
    }
    const keep::FolderRelation relation = keep::relateFolders(output, input, ec);
    if (relation == keep::FolderRelation::Same)
      throw UsageError("the output folder and the input folder are one (" + names + "); give another output folder");
    if (relation == keep::FolderRelation::InputInsideOutput)
      throw UsageError("the input folder lies inside the output folder (" + names + "); give another output folder");
  }
}

using Clock = std::chrono::steady_clock;

ItemSettings itemSettings(const ConvertOptions& o) {
  return {.match = o.match,
          .pngLevel = o.pngLevel,
          .opaque = o.opaque,
          .keyColour = o.keyColour,
          .animate = o.animate,
          .fps = o.fps,
          .sheet = o.sheet,
          .palette = o.palette};
}

// The workers over every source; meanwhile the progress line, and the
// manifest now and then, so that a run that is killed outright loses no more
// than the last few seconds.
void convertAll(const std::vector<Source>& sources, OutputStage& output, Items& items, WorkQueue<Task>& queue,
                const ConvertOptions& options, Clock::time_point start, std::ostream& err) {
  queue.open();
  WorkerPool pool(options.jobs, [&](const WorkerPool& self) { workLoop(queue, items, output, self); });
  nameAndQueue(sources, output, items, queue, pool);
  auto lastSave = Clock::now();
  pool.wait(std::chrono::milliseconds(100), [&] {
    const auto now = Clock::now();
    if (options.progress) progressLine(queue, std::chrono::duration<double>(now - start).count(), err);
    if (now - lastSave < kManifestEvery) return;
    try {
      output.saveManifest();
    } catch (const FatalError&) {
      // Said at the end, when the manifest is written for the last time.
    }
    lastSave = now;
  });
  if (options.progress) err << "\r\x1b[2K" << std::flush;
}

// After the workers: the palettes, the report, the gallery and the manifest's last save.
ConvertReport finishRun(const std::vector<Source>& sources, OutputStage& output, Items& items,
                        const ConvertOptions& options, std::ostream& err) {
  items.writePalettes();
  if (options.beforeFinish && !output.stopped() && !os::stopRequested()) options.beforeFinish(output, sources);
  if (options.verbose)
    for (const std::string& line : items.skipped()) err << "plughost: skipped " << line << "\n";
  ConvertReport report = buildReport(sources, output);
  report.interrupted = os::stopRequested();
  report.manifest = options.output / kManifestName;
  if (report.stopped.empty()) writeGalleryOf(sources, output, report);
  output.saveManifest();
  output.compactJournal();
  if (report.gallery.empty() && report.stopped.empty())
    report.failures.push_back({.source = UINT32_MAX,
                               .display = pathText(options.output / "index.html"),
                               .code = FailureCode::WriteError,
                               .reason = "the gallery could not be written"});
  return report;
}

}  // namespace

int runConvert(const PluginSet& plugins, const ConvertOptions& options, std::ostream& out, std::ostream& err) {
  const auto start = Clock::now();
  checkOutputPlace(options.inputs, options.output);
  // The stage first: it holds the folder for the whole run, and the walk
  // knows the output folder by its identity once it exists.
  OutputStage output(options.output, convertSettings(options, 0));
  const SourceList list = collectSources(options.inputs, options.output, options.jobs);
  if (options.verbose)
    for (const std::string& line : list.skipped) err << "plughost: skipped " << line << "\n";
  for (const std::string& line : list.warnings) err << "plughost: warning: " << line << "; left out\n";
  const std::vector<Source>& sources = list.sources;
  output.setBudget(convertSettings(options, list.inputBytes).budget);
  WorkQueue<Task> queue;
  Items items(plugins, sources, output, queue, itemSettings(options));
  convertAll(sources, output, items, queue, options, start, err);
  ConvertReport report = finishRun(sources, output, items, options, err);
  report.seconds = std::chrono::duration<double>(Clock::now() - start).count();

  if (options.json) {
    printJsonLines(sources, output, report, out);
  } else {
    printFailures(report.failures, err);
    if (options.summary) printSummary(report, out);
  }
  printSetAside(report, err);
  printStop(report, err);
  return exitCodeOf(report);
}

}  // namespace plughost
