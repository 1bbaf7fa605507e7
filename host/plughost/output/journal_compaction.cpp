#include "journal_compaction.h"

#include "placed_body.h"
#include "plain_path.h"

namespace plughost {

namespace {

using keep::JournalRecord;
using keep::RecordKind;

// The last Run record the replay takes its header from.
const JournalRecord* lastRun(const std::vector<JournalRecord>& records) {
  const JournalRecord* last = nullptr;
  for (const JournalRecord& r : records) {
    Manifest header;
    std::string problem;
    if (r.kind == RecordKind::Run && parseManifest(r.body, header, problem)) last = &r;
  }
  return last;
}

// For each file still ours (or adopted), the Placed (Adopted) record that
// put it there: the last one since the path's last Removed record whose
// facts are the file's.
std::map<std::string, const JournalRecord*> placingRecords(const std::vector<JournalRecord>& records,
                                                           const std::map<std::string, keep::FileFacts>& ours,
                                                           RecordKind kind) {
  std::map<std::string, const JournalRecord*> placing;
  for (const JournalRecord& r : records) {
    if (r.kind == RecordKind::Removed) placing.erase(r.path);
    if (r.kind != kind) continue;
    const auto file = ours.find(r.path);
    if (file != ours.end() && r.file == file->second) placing[r.path] = &r;
  }
  return placing;
}

// The key of the source a Placed record gives a file to, as the replay reads
// it; none when the replay takes nothing from the record.
std::optional<std::string> sourceKeyOf(const JournalRecord& r) {
  std::string key;
  OutputRecord output;
  if (!keep::isPlainPath(r.path) || !readPlacedBody(r.body, key, output) || output.path != r.path) return std::nullopt;
  return key;
}

}  // namespace

std::vector<JournalRecord> compactRecords(const std::vector<JournalRecord>& records, const Manifest& rebuilt,
                                          const std::map<std::string, keep::FileFacts>& ours,
                                          const std::map<std::string, keep::FileFacts>& adopted) {
  std::vector<JournalRecord> out;
  if (const JournalRecord* run = lastRun(records)) out.push_back({RecordKind::Run, "", {}, run->body});
  // A source's files go before its Source record, which then says what the
  // source is; a record the replay takes nothing from keeps only its file ours.
  std::map<std::string, std::vector<const JournalRecord*>> ofSource;
  for (const RecordKind kind : {RecordKind::Placed, RecordKind::Adopted})
    for (const auto& [path, r] : placingRecords(records, kind == RecordKind::Placed ? ours : adopted, kind)) {
      const std::optional<std::string> key = sourceKeyOf(*r);
      if (!key)
        out.push_back(*r);
      else if (!key->empty())
        ofSource[*key].push_back(r);
    }
  // The run's own files, each as the manifest has it (the last record of its
  // path) with the facts of the file there.
  for (const OutputRecord& f : rebuilt.files) {
    if (const auto file = ours.find(f.path); file != ours.end())
      out.push_back({RecordKind::Placed, f.path, file->second, placedBody("", f)});
    else if (const auto kept = adopted.find(f.path); kept != adopted.end())
      out.push_back({RecordKind::Adopted, f.path, kept->second, placedBody("", f)});
  }
  for (const SourceRecord& s : rebuilt.sources) {
    if (const auto files = ofSource.find(s.path); files != ofSource.end())
      for (const JournalRecord* r : files->second) out.push_back(*r);
    out.push_back({RecordKind::Source, s.path, {}, sourceJson(s)});
  }
  return out;
}

}  // namespace plughost
