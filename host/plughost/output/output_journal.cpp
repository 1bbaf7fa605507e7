#include "output_journal.h"

#include <algorithm>
#include <chrono>
#include <tuple>
#include <unordered_map>

#include "content_hash.h"
#include "errors.h"
#include "journal_compaction.h"
#include "journal_rewrite.h"
#include "orva_version.h"
#include "placed_body.h"
#include "plain_path.h"
#include "text_util.h"

namespace plughost {

namespace {

using keep::JournalRecord;
using keep::RecordKind;
using Ours = std::map<std::string, keep::FileFacts>;

// Outputs at paths that are not plain are dropped: nothing is ever done at them.
void keepPlain(std::vector<OutputRecord>& outputs) {
  std::erase_if(outputs, [](const OutputRecord& o) { return !o.path.empty() && !keep::isPlainPath(o.path); });
}

// The Run records name the system whose identities the records hold, after the version.
std::string runnerText() { return std::string(ORVA_VERSION_TEXT) + "; " + keep::kIdentityScheme; }

bool fromAnotherSystem(const std::vector<JournalRecord>& records) {
  const std::string suffix = std::string("; ") + keep::kIdentityScheme;
  return std::any_of(records.begin(), records.end(), [&](const JournalRecord& r) {
    Manifest header;
    std::string problem;
    return r.kind == RecordKind::Run && parseManifest(r.body, header, problem) && !header.plughost.ends_with(suffix);
  });
}

// Whether the folder was copied or restored since the records were written
// (its files are then others, with the same names): each Run record holds
// the identity the journal file had when it was written.
bool copiedSince(const keep::ConfinedTree& tree, const std::string& path, const std::vector<JournalRecord>& records) {
  const std::optional<keep::FileFacts> now = tree.facts(path);
  return now && std::any_of(records.begin(), records.end(), [&](const JournalRecord& r) {
           return r.kind == RecordKind::Run && !(r.file.identity == now->identity);
         });
}

std::unique_ptr<keep::JournalWriter> tryOpen(const keep::ConfinedTree& tree, const std::string& path,
                                             keep::Replay& replay) {
  std::error_code ec;
  std::unique_ptr<keep::JournalWriter> writer = keep::JournalWriter::open(tree, path, {}, replay, ec);
  if (writer) return writer;
  if (ec == std::errc::illegal_byte_sequence)
    throw FatalError(path + " in the output folder is not a journal plughost wrote");
  throw FatalError("cannot open " + path + " in the output folder: " + errorWords(errnoOf(ec)));
}

// Whether a Placed record is of a file placed as the user's (an edit
// carried from another folder): recorded so that a run after a kill knows
// it, never ours to write over or remove.
bool placedAsUsers(const JournalRecord& r) {
  std::string key;
  OutputRecord output;
  return r.kind == RecordKind::Placed && readPlacedBody(r.body, key, output) && output.edited;
}

// The files the records of a kind (Placed: ours; Adopted) still name, by
// path, with their facts as recorded (now: as they are, which differ for a
// file cut short by a crash); cutShort, when given, gets the paths of those.
// A file placed as the user's goes to users, when given, if it is whole.
Ours filesAmong(const keep::ConfinedTree& tree, const std::vector<JournalRecord>& records, RecordKind kind,
                bool now = false, std::set<std::string>* cutShort = nullptr, Ours* users = nullptr) {
  Ours files;
  for (const keep::FileStillOurs& f : keep::filesStillOurs(tree, records, kind)) {
    if (placedAsUsers(f.record)) {
      if (users != nullptr && f.whole()) (*users)[f.record.path] = f.now;
      continue;
    }
    files[f.record.path] = now ? f.now : f.record.file;
    if (cutShort != nullptr && !f.whole()) cutShort->insert(f.record.path);
  }
  return files;
}

// The manifest the records describe, record by record, given the files of
// ours and the adopted ones among them.
class Rebuild {
 public:
  Rebuild(const Ours& ours, const Ours& adopted) : ours_(ours), adopted_(adopted) {}
  void add(const JournalRecord& r) {
    if (r.kind == RecordKind::Run) run(r);
    if (r.kind == RecordKind::Placed || r.kind == RecordKind::Adopted) placed(r);
    if (r.kind == RecordKind::Source) source(r);
  }
  Manifest finish();

 private:
  bool known(const std::string& path) const { return ours_.count(path) != 0 || adopted_.count(path) != 0; }
  void run(const JournalRecord& r);
  void placed(const JournalRecord& r);
  void source(const JournalRecord& r);
  SourceRecord& entry(const std::string& key);

  const Ours& ours_;
  const Ours& adopted_;
  Manifest manifest_;
  std::map<std::string, SourceRecord> sources_;
  // Where each path stands in its source's outputs: an archive of many
  // members gets one Placed record per file, and each is looked up here,
  // not by a pass over the outputs already there.
  std::map<std::string, std::unordered_map<std::string, size_t>> outputAt_;
  std::vector<std::string> order_;
  std::map<std::string, OutputRecord> files_;
  bool seenRun_ = false;
};

SourceRecord& Rebuild::entry(const std::string& key) {
  const auto [at, fresh] = sources_.try_emplace(key);
  if (fresh) {
    order_.push_back(key);
    at->second.path = key;
  }
  return at->second;
}

void Rebuild::run(const JournalRecord& r) {
  Manifest header;
  std::string problem;
  if (!parseManifest(r.body, header, problem)) return;
  // Other settings redo every source: what earlier runs completed is not done for this one.
  if (seenRun_ && (header.command != manifest_.command || header.settings != manifest_.settings))
    for (auto& [key, s] : sources_) s.complete = false;
  manifest_.plughost = header.plughost;
  manifest_.command = header.command;
  manifest_.settings = header.settings;
  manifest_.pictures = header.pictures;
  manifest_.gallery = keep::isPlainPath(header.gallery) ? header.gallery : "";
  seenRun_ = true;
}

void Rebuild::placed(const JournalRecord& r) {
  std::string key;
  OutputRecord output;
  if (!keep::isPlainPath(r.path) || !readPlacedBody(r.body, key, output) || output.path != r.path) return;
  const bool adopted = r.kind == RecordKind::Adopted;
  if (key.empty()) {
    if (!adopted || !files_.count(output.path)) files_[output.path] = output;
    return;
  }
  SourceRecord& s = entry(key);
  // Being done (again): complete once its Source record follows. An adopted
  // file is one the source already has (as the manifest said), not a new one.
  if (!adopted) s.complete = false;
  const auto [at, fresh] = outputAt_[key].try_emplace(output.path, s.outputs.size());
  if (fresh)
    s.outputs.push_back(output);
  else if (!adopted)
    s.outputs[at->second] = output;
}

void Rebuild::source(const JournalRecord& r) {
  SourceRecord s;
  if (!parseSource(r.body, s) || s.path != r.path) return;
  keepPlain(s.outputs);
  if (!keep::isPlainPath(s.stem)) s.stem.clear();
  std::unordered_map<std::string, size_t>& at = outputAt_[s.path];
  at.clear();
  for (size_t i = 0; i < s.outputs.size(); ++i) at.try_emplace(s.outputs[i].path, i);
  entry(s.path) = std::move(s);
}

Manifest Rebuild::finish() {
  // Of a source not completed, only files still ours count: a name whose
  // file is gone or replaced is nobody's to take back. The user's edits stay
  // listed, so that the run that finishes it knows them as edits.
  for (auto& [key, s] : sources_)
    if (!s.complete)
      std::erase_if(s.outputs,
                    [this](const OutputRecord& o) { return o.path.empty() || (!known(o.path) && !o.edited); });
  for (auto& [path, f] : files_)
    if (known(path)) manifest_.files.push_back(f);
  for (const std::string& key : order_) manifest_.sources.push_back(std::move(sources_[key]));
  return std::move(manifest_);
}

// Whether a command gives a file at this path: convert only pictures,
// gallery pages, atlases and palettes; extract and import any.
std::function<bool(const std::string&)> runNames(Command command) {
  if (command != Command::Convert) return {};
  return [](const std::string& path) {
    for (const char* ending : {".png", ".html", ".json", ".gpl"})
      if (path.ends_with(ending)) return true;
    return false;
  };
}

// The journal's last Run record, when it names its temp area.
std::optional<TwinRun> lastRunOf(const std::vector<JournalRecord>& records) {
  for (auto r = records.rbegin(); r != records.rend(); ++r) {
    if (r->kind != RecordKind::Run) continue;
    Manifest header;
    std::string problem;
    if (r->path.empty() || !keep::isPlainPath(r->path) || !parseManifest(r->body, header, problem) || !header.command)
      return std::nullopt;
    return TwinRun{r->path, r->file.modified, runNames(*header.command)};
  }
  return std::nullopt;
}

Manifest rebuildFrom(const std::vector<JournalRecord>& records, const Ours& ours, const Ours& adopted) {
  Rebuild rebuild(ours, adopted);
  for (const JournalRecord& r : records) rebuild.add(r);
  return rebuild.finish();
}

}  // namespace

OutputJournal::OutputJournal(const keep::ConfinedTree& tree, std::string path) : tree_(tree), path_(std::move(path)) {
  keep::JournalRewrite::removeLeftover(tree_, path_);  // a rewrite cut short by a crash
  keep::Replay replay;
  writer_ = tryOpen(tree_, path_, replay);
  if (fromAnotherSystem(replay.records) || copiedSince(tree_, path_, replay.records)) {
    // Its identities cannot be checked here: begun anew, from the manifest.
    writer_.reset();
    tree_.removeFile(path_);
    writer_ = tryOpen(tree_, path_, replay);
  }
  hadRecords_ = !replay.records.empty();
  damaged_ = replay.skippedBytes != 0;
  recorded_ = replay.records.size();
  ours_ = filesAmong(tree_, replay.records, RecordKind::Placed, true, &cutShort_, &users_);
  adopted_ = filesAmong(tree_, replay.records, RecordKind::Adopted);
  rebuilt_ = rebuildFrom(replay.records, ours_, adopted_);
  lastRun_ = lastRunOf(replay.records);
  for (const SourceRecord& s : rebuilt_.sources) keys_.insert(s.path);
}

void OutputJournal::adoptFile(const std::string& key, const OutputRecord& output) {
  // The user's edit stays theirs: its source's record names it.
  if (output.path.empty() || !keep::isPlainPath(output.path) || output.edited) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ours_.count(output.path) || adopted_.count(output.path)) return;
  }
  const std::optional<keep::FileFacts> facts = tree_.facts(output.path);
  if (!facts || facts->size != output.bytes) return;
  if (!output.hash.empty()) {
    // Its bytes are those plughost wrote: ours again, under the identity it
    // has now. Other bytes are an edit, the user's.
    if (keep::contentHash(tree_, output.path) != output.hash || placed(key, output, *facts)) return;
    moved(output.path, *facts);
    return;
  }
  if (append({RecordKind::Adopted, output.path, *facts, placedBody(key, output)})) return;
  std::lock_guard<std::mutex> lock(mutex_);
  adopted_[output.path] = *facts;
}

Manifest OutputJournal::adopt(Manifest manifest) {
  keepPlain(manifest.files);
  if (!keep::isPlainPath(manifest.gallery)) manifest.gallery.clear();
  run(manifest);
  for (const OutputRecord& f : manifest.files) adoptFile("", f);
  for (SourceRecord& s : manifest.sources) {
    keepPlain(s.outputs);
    if (!keep::isPlainPath(s.stem)) s.stem.clear();
    for (const OutputRecord& o : s.outputs) adoptFile(s.path, o);
    if (s.complete) completed(s.path, sourceJson(s));
  }
  return manifest;
}

void OutputJournal::adoptUnrecorded(const Manifest& manifest) {
  std::set<std::string> listed;
  for (const OutputRecord& f : rebuilt_.files) listed.insert(f.path);
  for (const OutputRecord& f : manifest.files) {
    adoptFile("", f);
    // A file of the run as a whole is listed by its record alone.
    if (!listed.count(f.path) && stands(f.path)) rebuilt_.files.push_back(f);
  }
  std::set<std::string> sources;
  for (const SourceRecord& s : rebuilt_.sources) sources.insert(s.path);
  for (const SourceRecord& s : manifest.sources)
    if (sources.count(s.path))
      for (const OutputRecord& o : s.outputs) adoptFile(s.path, o);
}

void OutputJournal::removeOrphans() {
  std::set<std::string> named;
  for (const OutputRecord& f : rebuilt_.files) named.insert(f.path);
  for (const SourceRecord& s : rebuilt_.sources)
    for (const OutputRecord& o : s.outputs) named.insert(o.path);
  std::vector<std::string> orphans;
  for (const auto& [path, facts] : ours_)
    if (!named.count(path)) orphans.push_back(path);
  for (const std::string& path : orphans) removeOurs(path);
}

bool OutputJournal::ours(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ours_.count(path) != 0;
}

bool OutputJournal::stands(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return (ours_.count(path) != 0 && !cutShort_.count(path)) || adopted_.count(path) != 0;
}

std::error_code OutputJournal::run(const Manifest& header, const std::string& tempArea) {
  Manifest only = header;
  only.plughost = runnerText();
  only.files.clear();
  only.sources.clear();
  keep::FileFacts journal;
  if (const std::optional<keep::FileFacts> facts = tree_.facts(path_)) journal.identity = facts->identity;
  if (!tempArea.empty())
    journal.modified =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
  if (const std::error_code ec = append({RecordKind::Run, tempArea, journal, manifestJson(only, {})})) return ec;
  // Where this cannot reach the disk, a power cut leaves an earlier run's
  // record last, whose temp area is not this run's: no twin is taken back.
  if (!tempArea.empty()) sync();
  return {};
}

std::error_code OutputJournal::placed(const std::string& key, const OutputRecord& output,
                                      const keep::FileFacts& facts) {
  if (!key.empty()) {
    std::lock_guard<std::mutex> lock(mutex_);
    keys_.insert(key);
  }
  return append({RecordKind::Placed, output.path, facts, placedBody(key, output)});
}

void OutputJournal::moved(const std::string& path, const keep::FileFacts& facts) {
  std::lock_guard<std::mutex> lock(mutex_);
  ours_[path] = facts;
  cutShort_.erase(path);
  adopted_.erase(path);
}

std::error_code OutputJournal::completed(const std::string& key, const std::string& json) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    keys_.insert(key);
  }
  return append({RecordKind::Source, key, {}, json});
}

bool OutputJournal::removeOurs(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = ours_.find(path);
    if (found == ours_.end() || tree_.facts(path) != found->second) return false;
    ours_.erase(found);
    cutShort_.erase(path);
  }
  if (tree_.removeFile(path)) return false;
  append({RecordKind::Removed, path, {}, {}});
  return true;
}

std::error_code OutputJournal::sync() { return writer_ ? writer_->sync() : std::error_code(); }

uint64_t OutputJournal::written() const { return writer_ ? writer_->written() : 0; }
uint64_t OutputJournal::durable() const { return writer_ ? writer_->durable() : 0; }

void OutputJournal::whenDurable(std::function<void(uint64_t durable)> hook) {
  if (writer_) writer_->whenDurable(std::move(hook));
}

std::vector<keep::FileIdentity> OutputJournal::unknown(std::vector<keep::FileIdentity> identities) const {
  if (identities.empty()) return identities;
  const auto order = [](const keep::FileIdentity& a, const keep::FileIdentity& b) {
    return std::tie(a.volume, a.high, a.low) < std::tie(b.volume, b.high, b.low);
  };
  std::vector<keep::FileIdentity> known;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    known.reserve(ours_.size() + adopted_.size() + users_.size());
    for (const auto& [path, facts] : ours_) known.push_back(facts.identity);
    // Recorded, though not ours: no twin of it is taken back.
    for (const auto& [path, facts] : users_) known.push_back(facts.identity);
    for (const auto& [path, facts] : adopted_) known.push_back(facts.identity);
  }
  std::sort(known.begin(), known.end(), order);
  std::erase_if(identities,
                [&](const keep::FileIdentity& i) { return std::binary_search(known.begin(), known.end(), i, order); });
  return identities;
}

void OutputJournal::removeUnrecorded(const std::map<std::string, keep::FileFacts>& files) {
  for (const auto& [path, facts] : files) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ours_[path] = facts;  // over the record of an earlier file at that path
    }
    removeOurs(path);
  }
}

std::error_code OutputJournal::append(const JournalRecord& record) {
  if (!writer_) return std::make_error_code(std::errc::bad_file_descriptor);
  const std::error_code ec = writer_->append(record);
  if (!ec) ++recorded_;
  return ec;
}

bool OutputJournal::compact() {
  {
    // The size of the compact form but for the rare file that is both the
    // run's and a source's: the journal is read again only when it pays.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!compactionPays(recorded_, 1 + ours_.size() + adopted_.size() + keys_.size())) return false;
  }
  keep::Replay replay;
  if (keep::replayJournal(tree_, path_, replay)) return false;
  const Ours ours = filesAmong(tree_, replay.records, RecordKind::Placed),
             adopted = filesAmong(tree_, replay.records, RecordKind::Adopted);
  std::vector<JournalRecord> records =
      compactRecords(replay.records, rebuildFrom(replay.records, ours, adopted), ours, adopted);
  return compactionPays(replay.records.size(), records.size()) && rewrite(records);
}

bool OutputJournal::rewrite(std::vector<JournalRecord>& records) {
  std::error_code ec;
  std::optional<keep::JournalRewrite> next = keep::JournalRewrite::begin(tree_, path_, ec);
  if (!next) return false;
  for (JournalRecord& r : records) {
    // The new journal's own identity, by which a copy of the folder is told.
    if (r.kind == RecordKind::Run) r.file.identity = next->identity();
    if (next->append(r)) return false;
  }
  writer_.reset();  // synced and closed: Windows moves no file over one that is open
  const bool moved = !next->commit();
  reopen();  // the new journal, or the old one where the move failed
  if (moved) recorded_ = records.size();
  return moved && writer_ != nullptr;
}

void OutputJournal::reopen() {
  keep::Replay replay;
  std::error_code ec;
  writer_ = keep::JournalWriter::open(tree_, path_, {}, replay, ec);
}

std::optional<std::vector<std::string>> recordedInputRoots(const keep::ConfinedTree& tree) {
  keep::Replay replay;
  if (tree.kind(keep::kJournalName) != keep::EntryKind::File || keep::replayJournal(tree, keep::kJournalName, replay) ||
      replay.records.empty() || fromAnotherSystem(replay.records) ||
      copiedSince(tree, keep::kJournalName, replay.records))
    return std::nullopt;
  std::vector<std::string> roots;
  for (const JournalRecord& r : replay.records) {
    SourceRecord s;
    if (r.kind == RecordKind::Source && parseSource(r.body, s) && !s.inputRoot.empty() &&
        std::find(roots.begin(), roots.end(), s.inputRoot) == roots.end())
      roots.push_back(s.inputRoot);
  }
  return roots;
}

std::optional<std::string> lastRunSettings(const keep::ConfinedTree& tree, const std::string& path) {
  keep::Replay replay;
  if (tree.kind(path) != keep::EntryKind::File || keep::replayJournal(tree, path, replay) ||
      fromAnotherSystem(replay.records))
    return std::nullopt;
  for (auto r = replay.records.rbegin(); r != replay.records.rend(); ++r) {
    Manifest header;
    std::string problem;
    if (r->kind == RecordKind::Run && parseManifest(r->body, header, problem)) return header.settings;
  }
  return std::nullopt;
}

void takeBackUnrecorded(const DurableFolder& folder, OutputJournal& journal) {
  // Only the last run's temp area holds evidence (temp_twins.h).
  const std::optional<TwinRun>& last = journal.lastRun();
  if (!last) return;
  const std::vector<keep::FileIdentity> unknown = journal.unknown(folder.staleTwins(*last));
  if (!unknown.empty()) journal.removeUnrecorded(folder.filesWith(unknown, *last));
}

}  // namespace plughost
