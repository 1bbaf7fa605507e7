/*
 * Collects workloads, times each against its bounds and prints one table at the end. The
 * registering functions call add, main then makes one row per registration and hands each to
 * Google Benchmark, whose callback runs runWorkload to build, verify and time the workload and
 * fill its row. printTable reads the rows once all have run. Registrations, rows, loaded plugins,
 * the scratch folder and the eviction buffer are function-local statics, made on first use.
 * Failures are thrown, and main's callback turns them into an error in the row.
 */
#include "harness.h"
#include <malloc.h>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>

#ifndef ORVA_BENCH_PLUGIN_DIR
#error "ORVA_BENCH_PLUGIN_DIR names the folder of the plugins under test"
#endif

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// The last-level cache's size as the kernel reports it for the first CPU
// (sysconf's figure is off on some virtual machines), or sysconf's.
size_t lastLevelCache() {
  // Looks at up to eight cache entries, skips those that cannot be read and keeps the largest. A
  // file holding 32768K gives 32768 << 10 = 33554432 bytes.
  size_t best = 0;
  for (int index = 0; index < 8; ++index) {
    std::ifstream in("/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/size");
    size_t value = 0;
    std::string unit;
    if (!(in >> value)) continue;
    in >> unit;
    if (unit == "K") value <<= 10;
    if (unit == "M") value <<= 20;
    best = std::max(best, value);
  }
  // sysconf answers -1 when it does not know; without the clamp to 0 the cast would turn that into
  // a huge size. A result of 0 still leaves the Evictor its 64 MiB minimum.
  if (best == 0) best = static_cast<size_t>(std::max(sysconf(_SC_LEVEL3_CACHE_SIZE), 0L));
  return best;
}

// Evicts the caches: reads and writes every line of a buffer twice the size
// of the last-level cache (at least 64 MiB).
class Evictor {
 public:
  Evictor() {
    // A 48 MiB cache gives a 96 MiB buffer, a 16 MiB cache the minimum of 64 MiB.
    size_ = std::max<size_t>(size_t{64} << 20, 2 * lastLevelCache());
    buffer_.reset(new uint8_t[size_]);
    // Touches all pages now, so that evict does not work on memory that has no pages of its own
    // yet.
    std::memset(buffer_.get(), 1, size_);
  }
  void evict() {
    uint8_t* p = buffer_.get();
    // One access per 64 bytes, the usual line size, reaches each line without touching each byte.
    // The stored value may wrap at 256, as nobody reads it for its meaning.
    for (size_t i = 0; i < size_; i += 64) p[i] = static_cast<uint8_t>(p[i] + 1);
    // Makes the compiler treat the writes as seen, so it cannot drop the loop.
    benchmark::ClobberMemory();
  }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<uint8_t[]> buffer_;
  size_t size_ = 0;
};

// One buffer for the whole process. The reporter asks for its size before the first benchmark,
// which is when it gets built.
Evictor& evictor() {
  static Evictor e;
  return e;
}

// Eviction ends before the clock starts and so is not counted. Whatever the action frees on its
// way out is counted, and an exception from it passes straight through.
double timeOnce(const Action& action) {
  evictor().evict();
  const auto t0 = Clock::now();
  action();
  const auto t1 = Clock::now();
  return std::chrono::duration<double>(t1 - t0).count();
}

// Takes a copy because it sorts. An even count averages the two middle values: 3, 1, 2, 10 gives
// 2.5. No values give NAN, which the table shows as a dash.
double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Divides run by run, so a and b must be in the same order of pairs. A slow spell that hits both
// halves of a pair then cancels out: 10/5 and 20/10 are both 2.
std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i] / b[i]);
  return r;
}

// One line of the table. Times are in seconds, and NAN marks a figure that was not measured.
struct Row {
  std::string group, size, peerName, boundName;
  double scale = 0;
  uint64_t bytes = 0;
  bool ran = false;
  std::string error;
  int pairs = 0;
  double plugin = NAN, fresh = NAN, warm = NAN, peer = NAN;
  double xFresh = NAN, xWarm = NAN, xPeer = NAN;
};

std::vector<Row>& rows() {
  static std::vector<Row> r;
  return r;
}

// The environment variable wins over the size; text that is no number reads as 0 and is raised to
// 1. Otherwise 48 MiB gets 11 pairs, 16 MiB gets 15 and 1 MiB gets 25. The odd counts make the
// median a measured value.
int defaultPairs(uint64_t bytes) {
  if (const char* forced = std::getenv("ORVA_BENCH_PAIRS")) return std::max(1, std::atoi(forced));
  if (bytes >= (uint64_t{32} << 20)) return 11;
  if (bytes >= (uint64_t{4} << 20)) return 15;
  return 25;
}

// Does all its timing before the library's loop, which only receives the finished median. Building
// the input and both calls of verify stay outside the measured times.
void runWorkload(benchmark::State& state, Row& row, const std::function<Workload()>& make) {
  Workload w = make();
  row.peerName = w.peerName;
  row.boundName = w.boundName;
  row.scale = w.scale;
  row.bytes = w.bytes;
  // A wrong output throws here, before any time goes into measuring it.
  if (w.verify) w.verify();
  const int pairs = w.pairs > 0 ? w.pairs : defaultPairs(w.bytes);
  std::vector<double> tp, tf, tw, tq;
  for (int i = 0; i < pairs; ++i) {
    // Alternate which of the two goes first in a pair.
    if (i % 2 == 0) {
      tp.push_back(timeOnce(w.plugin));
      tf.push_back(timeOnce(w.fresh));
    } else {
      tf.push_back(timeOnce(w.fresh));
      tp.push_back(timeOnce(w.plugin));
    }
    // Warm and peer run once per pair too, so their lists line up with tp index by index, as
    // ratios needs.
    if (w.warm) tw.push_back(timeOnce(w.warm));
    if (w.peer) tq.push_back(timeOnce(w.peer));
  }
  if (w.verify) w.verify();  // the plugin still delivers what it should after the timed calls
  // The benchmark is registered with one iteration and manual time, so this loop passes once and
  // reports the median as that iteration's time.
  for (auto _ : state) state.SetIterationTime(median(tp));
  row.pairs = pairs;
  row.plugin = median(tp);
  row.fresh = median(tf);
  row.xFresh = median(ratios(tp, tf));
  if (!tw.empty()) {
    row.warm = median(tw);
    row.xWarm = median(ratios(tp, tw));
  }
  if (!tq.empty()) {
    row.peer = median(tq);
    row.xPeer = median(ratios(tp, tq));
  }
  // Set only after all figures are in, so a workload that throws earlier leaves ran false and
  // printTable shows its error instead.
  row.ran = true;
  state.counters["fresh_ms"] = row.fresh * 1e3;
  state.counters["x_fresh"] = row.xFresh;
  if (w.bytes) state.SetBytesProcessed(static_cast<int64_t>(w.bytes));
}

// Keeps the recipe, not the workload: make is called only from runWorkload.
struct Registration {
  std::string group, size;
  std::function<Workload()> make;
};

std::vector<Registration>& registrations() {
  static std::vector<Registration> r;
  return r;
}

// Progress on stderr; the table goes to stdout when every workload has run.
class ProgressReporter : public benchmark::BenchmarkReporter {
 public:
  // Returning true lets the run go on.
  bool ReportContext(const Context&) override {
    std::fprintf(stderr, "cache eviction buffer %zu MiB; each row: median of timed pairs, cold caches\n",
                 evictor().size() >> 20);
    return true;
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred)
        std::fprintf(stderr, "  %s: ERROR %s\n", run.benchmark_name().c_str(), run.error_message.c_str());
      else
        std::fprintf(stderr, "  %s done\n", run.benchmark_name().c_str());
    }
  }
};

std::string fmt(double v, const char* format) {
  if (std::isnan(v)) return "-";
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// Builds all cells as text first, since column widths depend on the longest cell, and prints
// afterwards.
void printTable() {
  struct Col {
    const char* title;
    bool left;
  };
  const std::vector<Col> cols = {{"workload", true},     {"size", true},     {"time ms", false}, {"MiB/s", false},
                                 {"fresh ms", false},    {"x fresh", false}, {"warm ms", false}, {"x warm", false},
                                 {"peer", true},         {"peer ms", false}, {"x peer", false},  {"growth", false},
                                 {"bound growth", false}};
  std::vector<std::vector<std::string>> cells;
  // Points into rows(), which must not grow while this map is in use.
  std::map<std::string, const Row*> previous;
  for (const Row& r : rows()) {
    // A row that did not run and has no error, such as one left out by a filter, gets no line. A
    // failed one gets a line of three cells.
    if (!r.ran) {
      if (!r.error.empty()) cells.push_back({r.group, r.size, "ERROR: " + r.error});
      continue;
    }
    std::string growth = "-", boundGrowth = "-";
    auto it = previous.find(r.group);
    // Compares with the last size of the group that ran, as failed rows never get into previous.
    // With four times the pixels and a time going from 1 ms to 4.4 ms, growth is 4.4 / 4 = 1.10.
    if (it != previous.end() && it->second->scale > 0 && r.scale > 0) {
      const double sizeRatio = r.scale / it->second->scale;
      growth = fmt((r.plugin / it->second->plugin) / sizeRatio, "%.2f");
      boundGrowth = fmt((r.fresh / it->second->fresh) / sizeRatio, "%.2f");
    }
    previous[r.group] = &r;
    // Bytes over seconds: 48 MiB in 0.024 s gives 2000 MiB/s. Without a byte count the cell
    // becomes a dash.
    const double mibs = r.bytes ? (static_cast<double>(r.bytes) / (1 << 20)) / r.plugin : NAN;
    cells.push_back({r.group, r.size, fmt(r.plugin * 1e3, "%.3f"), fmt(mibs, "%.0f"), fmt(r.fresh * 1e3, "%.3f"),
                     fmt(r.xFresh, "%.2f"), fmt(r.warm * 1e3, "%.3f"), fmt(r.xWarm, "%.2f"),
                     r.peerName.empty() ? "-" : r.peerName, fmt(r.peer * 1e3, "%.3f"), fmt(r.xPeer, "%.2f"), growth,
                     boundGrowth});
  }
  std::vector<size_t> width(cols.size());
  for (size_t c = 0; c < cols.size(); ++c) width[c] = std::strlen(cols[c].title);
  // Error lines are shorter than cols and are left out, so a long message does not widen the size
  // column or the one after it.
  for (const auto& line : cells)
    if (line.size() == cols.size())
      for (size_t c = 0; c < cols.size(); ++c) width[c] = std::max(width[c], line[c].size());
  auto printLine = [&](const std::vector<std::string>& line) {
    std::string out;
    for (size_t c = 0; c < line.size(); ++c) {
      // Error lines get no padding. The comparison before the subtraction keeps the unsigned
      // difference from wrapping around.
      const size_t pad = line.size() == cols.size() && width[c] > line[c].size() ? width[c] - line[c].size() : 0;
      if (c) out += "  ";
      if (cols[c].left || line.size() != cols.size())
        out += line[c] + std::string(c + 1 < line.size() ? pad : 0, ' ');
      else
        out += std::string(pad, ' ') + line[c];
    }
    std::printf("%s\n", out.c_str());
  };
  std::vector<std::string> head;
  for (const Col& c : cols) head.push_back(c.title);
  printLine(head);
  std::string rule;
  for (size_t c = 0; c < cols.size(); ++c) rule += std::string(width[c], '-') + (c + 1 < cols.size() ? "  " : "");
  std::printf("%s\n", rule.c_str());
  for (const auto& line : cells) printLine(line);

  std::printf(
      "\ntime: median of the plugin's call as a host makes it, the blocks it hands out freed with GlobalFree.\n"
      "fresh: the bound in a fresh block (GlobalAlloc with GMEM_ZEROINIT, the output written, GlobalFree);\n"
      "warm: the same work into a buffer whose pages are in use. x fresh, x warm, x peer: median of the\n"
      "per-pair ratios plugin / other (below 1: the plugin is faster). growth: time ratio to the previous\n"
      "size of the workload divided by the size ratio (1.00: linear); bound growth: the same for the fresh bound.\n");
  std::map<std::string, bool> said;
  std::printf("\nbounds:\n");
  for (const Row& r : rows()) {
    // Looking up a new group inserts false, so each group prints its bound once, from its first
    // row that ran.
    if (!r.ran || said[r.group]) continue;
    said[r.group] = true;
    std::printf("  %-*s  %s\n", static_cast<int>(width[0]), r.group.c_str(), r.boundName.c_str());
  }
  std::fflush(stdout);
}

std::filesystem::path& scratchPath() {
  static std::filesystem::path p;
  return p;
}

// Runs at exit, where an exception would end the program, so errors in removing go into ignored.
void removeScratch() {
  std::error_code ignored;
  if (!scratchPath().empty()) std::filesystem::remove_all(scratchPath(), ignored);
}

}  // namespace

void add(const std::string& group, const std::string& size, std::function<Workload()> make) {
  registrations().push_back({group, size, std::move(make)});
}

// Loads on first request and returns the same object afterwards. A failed load leaves the slot
// empty, so a later request tries again.
const Plugin& plugin(const std::string& name) {
  static std::map<std::string, std::unique_ptr<Plugin>> loaded;
  auto& slot = loaded[name];
  if (!slot) {
    // The environment variable, when set, replaces the plugin folder built in at compile time.
    const char* dir = std::getenv("ORVA_PLUGIN_DIR");
    std::string error;
    slot = Plugin::load(std::filesystem::path(dir ? dir : ORVA_BENCH_PLUGIN_DIR) / pluginFileName(name), error);
    if (!slot) throw std::runtime_error("cannot load plugin " + name + ": " + error);
  }
  return *slot;
}

const std::filesystem::path& scratchDir() {
  if (scratchPath().empty()) {
    // The process id keeps two runs at the same time out of each other's folder.
    scratchPath() = std::filesystem::temp_directory_path() / ("orva-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratchPath());
    // The path was constructed before this registration, and exit works in reverse order, so
    // removeScratch still finds it alive.
    std::atexit(removeScratch);
  }
  return scratchPath();
}

std::filesystem::path writeScratch(const std::string& name, const Bytes& bytes) {
  const auto file = scratchDir() / name;
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

void fail(const std::string& what) { throw std::runtime_error(what); }

Block freshBlock(size_t n) {
  HGLOBAL h = GlobalAlloc(GMEM_ZEROINIT, n);
  if (h == nullptr) fail("GlobalAlloc failed");
  return Block(h);
}

// Memory from GlobalAlloc without GMEM_MOVEABLE is fixed, and its handle is the address itself, so
// no GlobalLock is needed.
uint8_t* bytesOf(const Block& block) { return static_cast<uint8_t*>(block.handle()); }

// Writing the buffer here brings its pages into use before any timing. A size of 0 still allocates
// one byte, while size_ keeps the 0.
WarmBuffer::WarmBuffer(size_t n) : bytes_(new uint8_t[n ? n : 1]), size_(n) { std::memset(bytes_.get(), 0, n); }

// A xorshift generator, which would stay at zero for good if it ever got there. The 32-bit seed
// changes only the low half of the constant, so the state starts nonzero for any seed and remains
// so.
Bytes noise(size_t n, uint32_t seed) {
  Bytes out(n);
  uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[i] = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

namespace {

// The Handle already sits in its shared_ptr and data has its final contents, so the pointers
// passed to the open stay valid. Changing data or path afterwards could break a handle that
// borrows them.
std::shared_ptr<Handle> openChecked(const Plugin& p, int32_t mode, std::shared_ptr<Handle> h, const char* how) {
  h->plugin = &p;
  const ResultCode code =
      plughost::openHandle(p, mode, h->path, h->data.data(), static_cast<int32_t>(h->data.size()), h->open);
  // An Ok answer without a handle counts as a failure too.
  if (code != ResultCode::Ok || !h->open) fail(p.name() + " Open (" + how + ") answered " + resultCodeName(code));
  h->handle = h->open.get();
  return h;
}

}  // namespace

// data is moved into the Handle before the open, because the plugin must see the address where the
// bytes will stay.
std::shared_ptr<Handle> openMemory(const Plugin& p, const std::string& path, Bytes data) {
  auto h = std::make_shared<Handle>();
  h->data = std::move(data);
  h->path = utf8ToUtf16(path);
  return openChecked(p, static_cast<int32_t>(OpenMode::FromMemory), std::move(h), "from memory");
}

// Here data holds just the head of the file; the plugin gets the path for the rest.
std::shared_ptr<Handle> openFile(const Plugin& p, const std::filesystem::path& file) {
  auto h = std::make_shared<Handle>();
  h->path = pluginPath(file);
  std::string error;
  if (!plughost::readHead(file, plughost::kHeadBytes, h->data, error)) fail(file.string() + ": " + error);
  return openChecked(p, static_cast<int32_t>(OpenMode::FromFile), std::move(h), "from file");
}

std::string pixelsLabel(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// Whole multiples of 2^20 are labelled in MiB, so 67108864 gives 64 MiB. Other sizes use decimal
// megabytes with one place: 1500000 gives 1.5 MB.
std::string mibLabel(uint64_t bytes) {
  if (bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return buf;
}

}  // namespace bench

// Each source of workloads registers them here.
void registerPalimage();
void registerDibimage();
void registerTilesheet();
void registerSplitarchive();
void registerFlatarchive();
void registerPngDecode();
void registerRebuild();

int main(int argc, char** argv) {
  // Every block of 128 KiB and more comes straight from the kernel, for the
  // plugins and the bounds alike. glibc's moving threshold would otherwise
  // serve one large block from recycled heap pages and the next fresh,
  // depending on what ran before, and pairs would compare unlike blocks.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#ifdef ORVA_BENCH_PALIMAGE
  // A declared function that is not called needs no definition, so a build without this macro
  // links without that source. registerPngDecode is called unconditionally and must be linked in.
  registerPalimage();
#endif
#ifdef ORVA_BENCH_DIBIMAGE
  registerDibimage();
#endif
#ifdef ORVA_BENCH_TILESHEET
  registerTilesheet();
#endif
#ifdef ORVA_BENCH_SPLITARCHIVE
  registerSplitarchive();
#endif
#ifdef ORVA_BENCH_FLATARCHIVE
  registerFlatarchive();
#endif
  registerPngDecode();
#ifdef ORVA_BENCH_REBUILD
  registerRebuild();
#endif
  auto& regs = bench::registrations();
  // Sized once, before the callbacks below capture references to its elements; a later resize
  // could leave them dangling.
  bench::rows().resize(regs.size());
  for (size_t i = 0; i < regs.size(); ++i) {
    bench::Row& row = bench::rows()[i];
    row.group = regs[i].group;
    row.size = regs[i].size;
    auto make = regs[i].make;
    // Group and size joined by a slash form the name that the library's filter matches.
    benchmark::RegisterBenchmark((regs[i].group + "/" + regs[i].size).c_str(),
                                 [&row, make](benchmark::State& state) {
                                   try {
                                     bench::runWorkload(state, row, make);
                                   } catch (const std::exception& e) {
                                     // The error is kept in the row for the table and the exit
                                     // code, and the remaining benchmarks still run.
                                     row.error = e.what();
                                     state.SkipWithError(row.error.c_str());
                                     for (auto _ : state) {
                                     }
                                   }
                                 })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  // Initialize takes the library's own flags out of argv; any argument left over ends the program
  // before a benchmark runs.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::ProgressReporter progress;
  benchmark::RunSpecifiedBenchmarks(&progress);
  benchmark::Shutdown();
  bench::printTable();
  // Rows left out by a filter have no error and do not count as failures.
  bool failed = false;
  for (const auto& row : bench::rows()) failed = failed || !row.error.empty();
  return failed ? 1 : 0;
}
