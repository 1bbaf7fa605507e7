// The durable folder: the one way every command that writes (convert,
// extract, import) writes into a folder so that nothing it promised is lost,
// whatever happens to the run.
//
// - One run at a time: a run lock, held for the folder's whole life, with the
//   holder's process id in it while it runs (a second run is told who has it).
// - Every path through a confined tree: no link below the folder is followed.
// - Every file written whole under a temp name in the run's own temp area,
//   then given its name. A file the command records is placed as a hard link
//   and its temp name kept as its twin until the journal's record of it is on
//   the disk (temp_twins.h): after a power cut the twins in the temp area of
//   the journal's last run say which files were ours though their records
//   were lost.
// - A full disk is one line, noSpaceLine(), that the command stops with.
//
// What the records say is the command's own (output_journal.h): the folder
// keeps the lock, the temp areas and where the journal lies.
//
// The files a folder holds (FolderLayout):
//   convert, extract   .plughost-lock, .plughost-journal (and .plughost-journal.new
//                      while it is rewritten), .plughost-tmp-<pid>/w<n>/<n>.part
//   import             .plughost/lock, .plughost/journal (.plughost/journal.new),
//                      .plughost/tmp-<pid>/w<n>/<n>.part, and the rebuilders'
//                      .plughost/check-<pid>/<n>/ (mod_folder.h): one folder,
//                      which a patch zipped by hand leaves out
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "confined_tree.h"
#include "run_lock.h"
#include "temp_twins.h"

namespace plughost {

struct FolderLayout {
  std::string home;        // the folder of the command's own files, "" for the folder itself
  std::string lock;        // below home
  std::string journal;     // below home
  std::string tempPrefix;  // a temp area's name below home, before its process id
  // A path of the layout's files, below the folder.
  std::string at(const std::string& name) const { return home.empty() ? name : home + "/" + name; }
  // Whether path (relative, plain) is one of the files or folders the layout keeps.
  bool keeps(const std::string& path) const;
};

// convert and extract: the names at the top of the folder, as every
// earlier output folder has them.
FolderLayout outputLayout();
// import: everything in .plughost/.
FolderLayout modLayout();

// Writes a file's content; false with a reason in error (errno tells a full disk).
using Fill = std::function<bool(std::FILE* file, std::string& error)>;

// A temp file written: its size and, where the system gives them before it
// is closed, its facts; or why not.
struct Filled {
  bool ok = false;
  uint64_t bytes = 0;
  std::optional<keep::FileFacts> facts;
  std::string error;
  int errorNumber = 0;  // errno-style; isNoSpace() tells a full disk
};

// How far the folder's journal has got: records written, and of those on the disk.
struct JournalProgress {
  uint64_t written = 0;
  uint64_t durable = 0;
};

class DurableFolder {
 public:
  // Makes the folder (and its home) and takes its lock. Throws FatalError
  // when the folder cannot be written or another run holds it. The temp
  // areas of runs that are gone stay until makeTempArea(), so that the
  // command can look at their twins first.
  DurableFolder(std::filesystem::path root, FolderLayout layout);
  // The temp area is removed only by close() or, when no file kept a twin, here.
  ~DurableFolder();
  DurableFolder(const DurableFolder&) = delete;
  DurableFolder& operator=(const DurableFolder&) = delete;

  const std::filesystem::path& root() const { return root_; }
  const keep::ConfinedTree& tree() const { return tree_; }
  const FolderLayout& layout() const { return layout_; }
  std::string journalPath() const { return layout_.at(layout_.journal); }
  const std::string& tempArea() const { return temp_; }
  // "no space left on the device of <folder>"
  std::string noSpaceLine() const;

  // The identities of the twins that run left (temp_twins.h), when its
  // temp area is one of a run that is gone.
  std::vector<keep::FileIdentity> staleTwins(const TwinRun& run) const;
  // The files of the folder with one of these identities at a name the run
  // gives, by path (the layout's own files and folders not searched).
  std::map<std::string, keep::FileFacts> filesWith(const std::vector<keep::FileIdentity>& identities,
                                                   const TwinRun& run) const;
  // Removes the temp areas of runs that are gone and makes this run's.
  void makeTempArea();

  // A new temp file's path in a folder of the calling thread's own.
  std::string tempFile();
  // Writes the temp file at temp with fill and hands it to the system; a
  // file that could not be written whole is removed.
  Filled fill(const std::string& temp, const Fill& fill);
  // The temp file given its name (replace: a file there may be replaced).
  // recorded: its journal record was appended (progress read after that):
  // it is linked and keeps its temp name as its twin until the record is on
  // the disk. Otherwise, or where the tree cannot link, it is moved.
  std::error_code place(const std::string& temp, const std::string& path, bool replace,
                        std::optional<JournalProgress> recorded);
  void removeFile(const std::string& path) const { tree_.removeFile(path); }
  // The twins whose records are among the first `durable` records, now on
  // the disk, removed (place() removes them too; this does it off the
  // workers' path, on the journal's own thread). Thread-safe.
  void removeTwins(uint64_t durable);

  // The end of a run: with the journal on the disk (journalSynced), the temp
  // area and its twins go; otherwise the twins stay for the next run.
  void close(bool journalSynced);

 private:
  void takeLock();
  std::vector<std::string> staleTempAreas() const;

  std::filesystem::path root_;
  FolderLayout layout_;
  keep::ConfinedTree tree_;
  std::optional<keep::RunLock> lock_;
  std::string temp_;  // the temp area, relative; empty until made
  TempTwins twins_;
  std::atomic<uint64_t> tempCounter_{0};
  std::atomic<unsigned> workerAreas_{0};
  std::atomic<bool> keptTwins_{false};
  const uint64_t serial_;  // tells this folder from earlier ones of the process
};

}  // namespace plughost
