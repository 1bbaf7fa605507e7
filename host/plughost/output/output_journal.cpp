#include "output_journal.h"

#include <algorithm>
#include <charconv>

#include "errors.h"
#include "orva_version.h"
#include "plain_path.h"
#include "text_util.h"

namespace plughost {

namespace {

using keep::JournalRecord;
using keep::RecordKind;

// A Placed record's body: the source key with its length before it (a key
// is a path and may hold any byte), then the output's JSON. An empty key: a
// file of the run as a whole.
std::string placedBody(const std::string& key, const OutputRecord& output) {
  return std::to_string(key.size()) + ":" + key + outputJson(output);
}

bool readPlacedBody(const std::string& body, std::string& key, OutputRecord& output) {
  size_t length = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), length);
  const size_t start = static_cast<size_t>(end - body.data()) + 1;
  if (ec != std::errc() || start > body.size() || body[start - 1] != ':' || length > body.size() - start) return false;
  key = body.substr(start, length);
  return parseOutput(body.substr(start + length), output);
}

// Outputs at paths that are not plain are dropped: nothing is ever done at them.
void keepPlain(std::vector<OutputRecord>& outputs) {
  std::erase_if(outputs, [](const OutputRecord& o) { return !o.path.empty() && !keep::isPlainPath(o.path); });
}

void putOutput(std::vector<OutputRecord>& outputs, const OutputRecord& output) {
  const auto same =
      std::find_if(outputs.begin(), outputs.end(), [&](const OutputRecord& o) { return o.path == output.path; });
  if (same == outputs.end())
    outputs.push_back(output);
  else
    *same = output;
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
bool copiedSince(const keep::ConfinedTree& tree, const std::vector<JournalRecord>& records) {
  const std::optional<keep::FileFacts> now = tree.facts(keep::kJournalName);
  return now && std::any_of(records.begin(), records.end(), [&](const JournalRecord& r) {
           return r.kind == RecordKind::Run && !(r.file.identity == now->identity);
         });
}

std::unique_ptr<keep::JournalWriter> tryOpen(const keep::ConfinedTree& tree, keep::Replay& replay) {
  std::error_code ec;
  std::unique_ptr<keep::JournalWriter> writer = keep::JournalWriter::open(tree, keep::kJournalName, {}, replay, ec);
  if (writer) return writer;
  if (ec == std::errc::illegal_byte_sequence)
    throw FatalError(std::string(keep::kJournalName) + " in the output folder is not a journal plughost wrote");
  throw FatalError(std::string("cannot open ") + keep::kJournalName +
                   " in the output folder: " + errorWords(errnoOf(ec)));
}

}  // namespace

OutputJournal::OutputJournal(const keep::ConfinedTree& tree) : tree_(tree) {
  keep::Replay replay;
  writer_ = tryOpen(tree_, replay);
  if (fromAnotherSystem(replay.records) || copiedSince(tree_, replay.records)) {
    // Its identities cannot be checked here: begun anew, from the manifest.
    writer_.reset();
    tree_.removeFile(keep::kJournalName);
    writer_ = tryOpen(tree_, replay);
  }
  records_ = std::move(replay.records);
  hadRecords_ = !records_.empty();
  findOurs();
  rebuild();
  records_.clear();
}

void OutputJournal::findOurs() {
  for (const JournalRecord& r : keep::filesStillOurs(tree_, records_)) ours_[r.path] = r.file;
}

void OutputJournal::rebuild() {
  std::map<std::string, SourceRecord> sources;
  std::vector<std::string> order;
  std::map<std::string, OutputRecord> files;
  const auto entry = [&](const std::string& key) -> SourceRecord& {
    const auto [at, fresh] = sources.try_emplace(key);
    if (fresh) {
      order.push_back(key);
      at->second.path = key;
    }
    return at->second;
  };
  bool seenRun = false;
  for (const JournalRecord& r : records_) {
    if (r.kind == RecordKind::Run) {
      Manifest header;
      std::string problem;
      if (!parseManifest(r.body, header, problem)) continue;
      // Other settings redo every source: what earlier runs completed is not done for this one.
      if (seenRun && (header.command != rebuilt_.command || header.settings != rebuilt_.settings))
        for (auto& [key, s] : sources) s.complete = false;
      rebuilt_.plughost = header.plughost;
      rebuilt_.command = header.command;
      rebuilt_.settings = header.settings;
      rebuilt_.gallery = keep::isPlainPath(header.gallery) ? header.gallery : "";
      seenRun = true;
    } else if (r.kind == RecordKind::Placed) {
      std::string key;
      OutputRecord output;
      if (!keep::isPlainPath(r.path) || !readPlacedBody(r.body, key, output) || output.path != r.path) continue;
      if (key.empty()) {
        files[output.path] = output;
      } else {
        SourceRecord& s = entry(key);
        s.complete = false;  // being done (again): complete once its Source record follows
        putOutput(s.outputs, output);
      }
    } else if (r.kind == RecordKind::Source) {
      SourceRecord s;
      if (!parseSource(r.body, s) || s.path != r.path) continue;
      keepPlain(s.outputs);
      if (!keep::isPlainPath(s.stem)) s.stem.clear();
      entry(s.path) = std::move(s);
    }
  }
  // Of a source not completed, only files still ours count: a name whose
  // file is gone or replaced is nobody's to take back.
  for (auto& [key, s] : sources)
    if (!s.complete)
      std::erase_if(s.outputs, [this](const OutputRecord& o) { return o.path.empty() || !ours_.count(o.path); });
  for (auto& [path, f] : files)
    if (ours_.count(path)) rebuilt_.files.push_back(f);
  for (const std::string& key : order) rebuilt_.sources.push_back(std::move(sources[key]));
}

Manifest OutputJournal::adopt(Manifest manifest) {
  keepPlain(manifest.files);
  if (!keep::isPlainPath(manifest.gallery)) manifest.gallery.clear();
  run(manifest);
  const auto record = [this](const std::string& key, const OutputRecord& o) {
    if (o.path.empty()) return;
    const std::optional<keep::FileFacts> facts = tree_.facts(o.path);
    if (facts && !placed(key, o, *facts)) moved(o.path, *facts);
  };
  for (const OutputRecord& f : manifest.files) record("", f);
  for (SourceRecord& s : manifest.sources) {
    keepPlain(s.outputs);
    if (!keep::isPlainPath(s.stem)) s.stem.clear();
    for (const OutputRecord& o : s.outputs) record(s.path, o);
    if (s.complete) completed(s.path, sourceJson(s));
  }
  return manifest;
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

std::error_code OutputJournal::run(const Manifest& header) {
  Manifest only = header;
  only.plughost = runnerText();
  only.files.clear();
  only.sources.clear();
  keep::FileFacts journal;
  if (const std::optional<keep::FileFacts> facts = tree_.facts(keep::kJournalName)) journal.identity = facts->identity;
  return writer_->append({RecordKind::Run, "", journal, manifestJson(only, {})});
}

std::error_code OutputJournal::placed(const std::string& key, const OutputRecord& output,
                                      const keep::FileFacts& facts) {
  return writer_->append({RecordKind::Placed, output.path, facts, placedBody(key, output)});
}

void OutputJournal::moved(const std::string& path, const keep::FileFacts& facts) {
  std::lock_guard<std::mutex> lock(mutex_);
  ours_[path] = facts;
}

std::error_code OutputJournal::completed(const std::string& key, const std::string& json) {
  return writer_->append({RecordKind::Source, key, {}, json});
}

bool OutputJournal::removeOurs(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = ours_.find(path);
    if (found == ours_.end() || tree_.facts(path) != found->second) return false;
    ours_.erase(found);
  }
  if (tree_.removeFile(path)) return false;
  writer_->append({RecordKind::Removed, path, {}, {}});
  return true;
}

std::error_code OutputJournal::sync() { return writer_->sync(); }

}  // namespace plughost
