// What the output stage writes into the output folder's journal, and what it
// learns from it when a run starts: the files it wrote that are still the
// files it wrote (by identity), and the manifest those records describe, so
// that a run after one that was killed, or whose manifest is gone or could
// not be written, goes on from where the last one stopped.
//
// Records (bodies are the manifest's own JSON):
//   Run     the run's header: command, settings, gallery
//   Placed  a file about to be moved into place: its source's key and its OutputRecord;
//           one whose output is edited was placed as the user's (an edit
//           carried from another folder): its source's record names it
//           for a run after a kill, but it is never ours
//   Source  a source completed: its whole SourceRecord
//   Removed a file of ours removed
//   Adopted a file a manifest names that no record did (the journal was gone,
//           or damaged where its record was) and without a hash to check it
//           by (a manifest of version 1): kept as the source's, never
//           removed or written over, as a manifest is no proof of who wrote it.
//           A file whose bytes match the hash its manifest gives is placed
//           again (ours, under the identity it has now); one whose bytes do
//           not is the user's edit (user_edits.h).
//
// At the end of a run that finished cleanly the journal is rewritten in its
// compact form (journal_compaction.h) once it holds more than twice that.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "confined_tree.h"
#include "durable_folder.h"
#include "journal.h"
#include "manifest.h"
#include "temp_twins.h"

namespace plughost {

class OutputJournal {
 public:
  // Opens (or makes) the journal at path in tree and replays it. Throws
  // FatalError when it cannot be opened or is not a journal.
  explicit OutputJournal(const keep::ConfinedTree& tree, std::string path = keep::kJournalName);

  // Whether the journal holds any record: if not, an earlier manifest (from
  // before there was a journal) is taken over with adopt().
  bool hasRecords() const { return hadRecords_; }
  // The manifest the records describe; its paths are all plain.
  const Manifest& rebuilt() const { return rebuilt_; }
  // The last run that recorded its temp area, when the journal holds one.
  const std::optional<TwinRun>& lastRun() const { return lastRun_; }
  // A manifest.json's sources taken over, and its files adopted where they
  // are regular files of the size (and hash) it gives at plain paths: their names stay
  // theirs and a source whose files all stand is kept, but none of them is
  // ever removed or written over (the user's own file may be at a path a
  // hand-edited manifest names). The rest of what it says is dropped.
  Manifest adopt(Manifest manifest);
  // Whether replay passed over damaged bytes, whose records are lost.
  bool damaged() const { return damaged_; }
  // After a damaged replay: the files of manifest.json that no record names
  // now adopted, as adopt() does, and the run's own among them listed.
  void adoptUnrecorded(const Manifest& manifest);
  // Files of ours that no record of the rebuilt manifest names (a run killed
  // while it removed stale files): removed.
  void removeOrphans();

  // Whether the file at path is one we placed and nobody has replaced (it
  // may have been cut short by a crash): it may be written over or removed.
  // Thread-safe.
  bool ours(const std::string& path) const;
  // Whether the file at path stands as recorded: ours and whole, or adopted.
  // A source all of whose files stand may be kept as it is. Thread-safe.
  bool stands(const std::string& path) const;
  // Of these identities, those of no file the records know as ours.
  std::vector<keep::FileIdentity> unknown(std::vector<keep::FileIdentity> identities) const;
  // Files found to be ours though no record says so (their records were
  // lost with a power cut): removed, as the sources they belong to are not
  // complete and make them again.
  void removeUnrecorded(const std::map<std::string, keep::FileFacts>& files);
  // Thread-safe appends. placed comes before the move into place, and a
  // failure (a full disk) means the file must not be placed. A run's record
  // with its temp area names the area and the time it begins, and is put on
  // the disk at once: before any file is placed, which its twins rely on.
  std::error_code run(const Manifest& header, const std::string& tempArea = "");
  std::error_code placed(const std::string& key, const OutputRecord& output, const keep::FileFacts& facts);
  void moved(const std::string& path, const keep::FileFacts& facts);
  // A completed source, as sourceJson gave it.
  std::error_code completed(const std::string& key, const std::string& json);
  // The file at path removed when it is still ours; false when it was not.
  bool removeOurs(const std::string& path);
  std::error_code sync();
  // Records appended by this run's writer, and how many of those are on the disk.
  uint64_t written() const;
  uint64_t durable() const;
  // hook told, on the journal's own thread, each time more records are on
  // the disk (keep::JournalWriter::whenDurable), for as long as this writer
  // lives (a compaction's new one is not told).
  void whenDurable(std::function<void(uint64_t durable)> hook);

  // The journal rewritten in compact form when it holds more than twice the
  // records of that form; the last thing a run does, after its manifest was
  // written. True when it was rewritten. Whatever fails, the journal stays
  // whole, the old one or the new one.
  bool compact();

 private:
  std::error_code append(const keep::JournalRecord& record);
  bool rewrite(std::vector<keep::JournalRecord>& records);
  void adoptFile(const std::string& key, const OutputRecord& output);
  void reopen();

  const keep::ConfinedTree& tree_;
  const std::string path_;                       // of the journal, in the tree
  std::unique_ptr<keep::JournalWriter> writer_;  // none only when a rewrite could not open the journal again
  Manifest rebuilt_;
  std::optional<TwinRun> lastRun_;
  bool hadRecords_ = false;
  bool damaged_ = false;
  std::atomic<uint64_t> recorded_{0};            // records in the journal
  mutable std::mutex mutex_;                     // ours_, cutShort_, adopted_, users_, keys_
  std::map<std::string, keep::FileFacts> ours_;  // by path, the facts of the file there now
  std::set<std::string> cutShort_;               // of ours_: files a crash cut short
  std::map<std::string, keep::FileFacts> adopted_;
  std::map<std::string, keep::FileFacts> users_;  // placed as the user's (Placed, edited), whole
  std::set<std::string> keys_;                    // of the sources the records name
};

// The input folders (each source's inputRoot) that the convert runs of this
// machine recorded in the journal of the folder of tree, read without
// changing it; none when there is no journal, or it is not that folder's own
// (a folder copied, received or restored: its records may say anything) or
// another system's.
std::optional<std::vector<std::string>> recordedInputRoots(const keep::ConfinedTree& tree);

// The settings an import's run record holds when it wrote --changed-only:
// MOD_DIR is then an overlay on its game.
inline constexpr const char* kChangedOnlySettings = "changed-only";

// The settings of the last run the journal at path in tree records, read
// without changing it; none when there is no such journal or it is not this
// system's.
std::optional<std::string> lastRunSettings(const keep::ConfinedTree& tree, const std::string& path);

// Files of ours whose records a power cut took, known by their twins in the
// temp areas of runs that are gone: removed, to be made again.
void takeBackUnrecorded(const DurableFolder& folder, OutputJournal& journal);

}  // namespace plughost
