// The output stage of convert and extract: every file a run writes goes
// through it, into the output folder as a durable folder (durable_folder.h:
// the lock, the temp area, the confined tree, placing with twins). The stage
// keeps the run's records and names: the manifest, what each source gave, so
// that a run again into the same folder redoes only what changed or was not
// finished, and records each file in the folder's journal before it takes
// its name: the next run knows its files even when this one was killed and
// its manifest is stale or gone, and removes only files that are still ours.
//
// Files of any role go through write(): the frames of a picture, the members
// of extract, and the extra files of a source (an animation, a sheet and its
// atlas, a thumbnail below thumbs/), each recorded in the manifest with its
// role. Files of the run as a whole (the palettes a source links to by key,
// the gallery's pages) go through writeRunFile() and writeGallery(), into the
// manifest's own list of files.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "carried_edits.h"
#include "confined_tree.h"
#include "durable_folder.h"
#include "fill_hash.h"
#include "manifest.h"
#include "output_journal.h"
#include "output_names.h"
#include "resume_plan.h"
#include "sources.h"
#include "user_edits.h"

namespace plughost {

// The output budget when none is given: four times the input's bytes and 1 GiB.
uint64_t defaultBudget(uint64_t inputBytes);

struct StageSettings {
  Command command = Command::Convert;
  std::string settings;                     // what changes the output's bytes; a change redoes every source
  std::optional<PictureSettings> pictures;  // convert's, of which settings is the key
  // What else a source's files depend on, from what it gave (the extra files
  // of a multi-frame source, say): a source whose record shows other extras
  // than it would get now is redone, the others are kept.
  std::function<std::string(const SourceRecord&)> extras;
  bool overwrite = false;
  bool force = false;    // redo every source
  uint64_t budget = 0;   // the most bytes the run may write; 0: no limit (see defaultBudget)
  CarriedEdits carried;  // edits carried from another folder (rebase); none: convert's own
};

// The Fill of bytes already made: writes them all.
bool writeAll(std::FILE* file, std::span<const uint8_t> bytes, std::string& error);

// A page of the gallery: the name it wants in the output folder, and its text.
struct PageFile {
  std::string name;
  std::string text;
};
// The pages, given the final names of those whose own name is taken.
using PageMaker = std::function<std::vector<PageFile>(const std::map<std::string, std::string>& renamed)>;

class OutputStage {
 public:
  // Makes the folder and takes its lock, removes the temp areas of earlier
  // runs, makes this run's and reads the journal (or, before there is one,
  // the manifest). Throws FatalError when the folder cannot be written, another
  // run holds it, or it holds a manifest.json or journal that is not ours.
  OutputStage(std::filesystem::path root, StageSettings settings);
  ~OutputStage();
  OutputStage(const OutputStage&) = delete;
  OutputStage& operator=(const OutputStage&) = delete;

  // Takes the run's sources, in order. A source the manifest shows done,
  // unchanged and with every file on disk is kept as it is; the others get
  // their stems, in this order, and ready(slot) is called as each has its
  // stem (so that work on it can start while the rest are named).
  void prepare(const std::vector<Source>& sources, const std::function<void(size_t)>& ready = {});
  bool kept(size_t slot) const { return kept_[slot]; }
  // The budget, once the input's size is known (StageSettings::budget).
  void setBudget(uint64_t budget) { settings_.budget = budget; }
  const Stem& stem(size_t slot) const { return stems_[slot]; }
  // A stem below the source's own (an archive's member); thread-safe.
  Stem memberStem(size_t slot, const std::vector<std::string>& parts);

  // One file named stem + suffix (below area, such as "thumbs", when given).
  // False when it was not written: the reason is recorded as a failure of the
  // source, or the run is stopped (no space left, the budget). placed, when
  // given, gets the file's final path.
  bool write(size_t slot, const Stem& stem, const std::string& suffix, OutputRecord meta, const Fill& fill,
             const std::string& area = "", std::string* placed = nullptr);
  bool writeBytes(size_t slot, const Stem& stem, const std::string& suffix, OutputRecord meta,
                  std::span<const uint8_t> bytes, const std::string& area = "", std::string* placed = nullptr);
  // A file of the run as a whole (a palette, its swatch), named after a stem
  // of its own (runStem: folder/name) and recorded in the manifest's files,
  // not under a source. False when it was not written: the reason is in
  // error, or the run is stopped.
  Stem runStem(const std::string& folder, const std::string& name);
  // The stem of a page of the run at the top of the folder (conflicts.html).
  Stem pageStem(const std::string& name);
  bool writeRunFile(const Stem& stem, const std::string& suffix, OutputRecord meta, std::span<const uint8_t> bytes,
                    std::string& error, std::string* placed = nullptr);
  // A file of the user's for the run as a whole (an edit whose frame no
  // source gives any more), recorded as edited and not as ours, so that no
  // later run writes over it or removes it.
  bool writeUserRunFile(const Stem& stem, const std::string& suffix, OutputRecord meta, std::span<const uint8_t> bytes,
                        std::string& error, std::string* placed = nullptr);
  // The run files of an earlier run of this palette key (its .gpl and
  // swatch), kept as they are when they are all still on disk.
  bool keepRunFiles(const std::string& palette);
  // Recorded without a file: a frame of 0 pixels.
  void listEmpty(size_t slot, OutputRecord meta);
  void fail(size_t slot, FailureRecord failure);
  void describe(size_t slot, SourceKind kind, const std::string& plugin);
  void count(size_t slot, uint64_t members, uint64_t notImages, uint64_t filtered);
  // The source is done: its record counts as complete, and files an earlier
  // run wrote for it that this run did not write again are removed.
  void complete(size_t slot);

  bool stopped() const { return stopped_.load(); }
  std::string stopReason() const;
  // The user's edits this run kept as their frames' files, and those it set
  // aside (<frame>.mine.png) as their sources changed (user_edits.h).
  std::vector<std::string> keptEdits() const { return edits_.kept(); }
  std::vector<std::string> setAsideEdits() const { return edits_.setAside(); }
  SourceRecord record(size_t slot) const;
  // A user's file of the run as a whole that an earlier run placed, recorded
  // again (the journal does not know the user's files); false when it is
  // not a file in the folder.
  bool keepUserRunFile(OutputRecord meta);
  // The user's files of the run as a whole, this run's and an earlier one's.
  std::vector<OutputRecord> userRunFiles() const;
  // The files of the run as a whole written or kept so far, by path.
  std::vector<OutputRecord> runFiles() const;
  uint64_t filesWritten() const { return files_.load(); }

  // manifest.json, when it differs from what is on disk.
  void saveManifest();
  // The last thing a run that ended cleanly does, after the manifest's last
  // save: the journal rewritten in compact form when that pays. A run that
  // was stopped or interrupted leaves it as it is.
  void compactJournal();
  // The gallery's pages: index.html (or index~2.html beside a foreign one)
  // and the pages it links to, each under a name of its own (a page whose name
  // is taken by a foreign file gets another, and the pages are made again
  // with it); each written only when it differs. Pages of an earlier run that
  // this one no longer has are removed. The path of index.html, empty when it
  // could not be written.
  std::filesystem::path writeGallery(const PageMaker& make);

 private:
  // prepare's stages: the resume plan (the earlier records kept), their names
  // claimed, the stems of the others in order, the gallery's name.
  ResumeFacts resumeFacts();
  bool owns(const std::string& path) const { return journal_->ours(path); }
  std::vector<const SourceRecord*> planResume(const std::vector<Source>& sources);
  void claimKept(const std::vector<const SourceRecord*>& claims);
  void nameSources(const std::vector<Source>& sources, const std::function<void(size_t)>& ready);
  void nameGallery();
  // The constructor's stages.
  void readPrior();
  void recordRun();
  bool readManifest(Manifest& prior);
  // The temp file recorded (when record is given, under the source key) and
  // moved to its final name; its facts looked up when not given.
  std::error_code commit(const std::string& temp, const PlacedName& placed, const std::string& key,
                         const OutputRecord* record, std::optional<keep::FileFacts> facts);
  bool writeWhole(const PlacedName& target, const std::string& text, const OutputRecord* record, std::string& error);
  // The temp file moved to its final name (meta gets it), within the budget,
  // recorded in the journal unless told not (ours unless meta is edited);
  // false with a reason, or with the run stopped.
  bool placeTemp(const std::string& temp, const std::optional<keep::FileFacts>& facts, const Stem& stem,
                 const std::string& suffix, const std::string& area, const std::string& key, OutputRecord& meta,
                 std::string& error, bool recorded = true);
  // A file of the user's (an edit carried, or kept beside the fresh frame)
  // with these bytes, recorded under the source (and in the journal) as
  // edited and not as ours.
  bool placeUserFile(size_t slot, const Stem& stem, const std::string& suffix, const std::string& area,
                     OutputRecord meta, std::span<const uint8_t> bytes, std::string* placed);
  bool holds(const std::string& path, std::span<const uint8_t> bytes) const;
  // A frame redone after a kill whose file (prior) is the user's: true when
  // it is the carried edit (recorded as the frame's); otherwise it is
  // recorded as the user's file beside the frame and false.
  bool keepCarried(size_t slot, const OutputRecord& meta, const OutputRecord& prior, const CarriedEdit& edit,
                   std::string* placed);
  // A conflict's edit that an earlier run of this folder kept beside the frame (meta's).
  std::optional<std::string> mineThere(size_t slot, const OutputRecord& meta, std::span<const uint8_t> bytes);
  struct FilledTemp {
    std::string temp;
    std::optional<keep::FileFacts> facts;
  };
  // A frame for which StageSettings::carried gave an edit; fresh is the
  // frame as this run made it. False as write() is.
  bool writeCarried(size_t slot, const Stem& stem, const std::string& suffix, OutputRecord meta, FilledTemp fresh,
                    const CarriedEdit& edit, const std::string& area, std::string* placed);
  // Writes the temp file (its size in bytes, its facts where the system
  // gives them before it is closed); false with error (and the temp file
  // removed, and the run stopped when the disk is full).
  bool fillTemp(const std::string& temp, const Fill& fill, uint64_t& bytes, std::optional<keep::FileFacts>& facts,
                std::string& error);
  // A written temp file's hash: the one taken while it was written
  // (fill_hash.h) where that covers its bytes, else read back from it.
  std::string hashOf(const std::string& temp, const std::optional<HashedFill>& hashed, uint64_t bytes) const;
  void removeStale(const std::vector<std::string>& paths);
  // The user's edits among the files of a source to redo (user_edits.h):
  // noted, and their names kept from the fresh files.
  void noteEdits(size_t slot, const SourceRecord& prior);
  // A frame whose file is the user's edit: kept, set aside, or written over
  // when it was plughost's after all. False as write() is.
  bool writeOverEdit(size_t slot, const Stem& stem, const std::string& suffix, OutputRecord meta, const Fill& fill,
                     const EditFound& edit, std::string* placed);
  // An output taken into the source's record (and its name told to the caller).
  void record(size_t slot, OutputRecord meta, std::string* placed);
  // A file of the source that could not be written: its failure record.
  void writeFailed(size_t slot, const OutputRecord& meta, std::string reason);
  bool setAside(size_t slot, const Stem& stem, const std::string& suffix, const OutputRecord& meta,
                const OutputRecord& edit);
  // The hash of a source's bytes (the earlier record's when its size and
  // time are the same); empty when it cannot be read. Thread-safe.
  std::string sourceHash(size_t slot);
  // Whether a source has the bytes the earlier run read.
  bool sourceUnchanged(size_t slot);
  void stop(const std::string& reason);
  // The manifest's header and each source's entry as JSON.
  Manifest manifestNow(std::vector<std::string>& sources) const;

  std::filesystem::path root_;
  StageSettings settings_;
  DurableFolder folder_;
  const keep::ConfinedTree& tree_;  // the folder's
  std::optional<OutputJournal> journal_;
  OutputNames names_;
  std::string manifestText_;                             // as on disk
  std::unordered_map<std::string, SourceRecord> prior_;  // by source key
  std::vector<std::string> priorOrder_;                  // the earlier run's order
  std::vector<SourceRecord> records_;
  std::vector<OutputRecord> priorFiles_, runFiles_;  // the run's own files (gallery pages, palettes)
  std::vector<std::string> json_;  // a complete source's manifest entry, made by the worker that completed it
  std::vector<bool> kept_;
  std::vector<Stem> stems_;
  std::vector<Source> sources_;  // prepare's
  std::vector<std::optional<std::string>> sourceHashes_;
  UserEdits edits_;
  std::unordered_map<std::string, size_t> slotOf_;
  mutable std::mutex mutex_;  // records_
  std::atomic<bool> stopped_{false};
  std::string stopReason_;
  std::atomic<uint64_t> written_{0}, files_{0};
  std::string galleryName_;
};

}  // namespace plughost
