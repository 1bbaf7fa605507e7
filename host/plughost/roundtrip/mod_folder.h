// MOD_DIR, the game folder an import writes, as a durable folder
// (durable_folder.h): one import at a time holds it, every file is written
// whole under a temporary name and then given the path the game has it at,
// no link below MOD_DIR is followed, and each file is recorded in MOD_DIR's
// journal before it takes its name, so that the next import knows the files
// an import wrote (by their identity), also after a kill, a full disk or a
// power cut. A file that is already there with the same bytes is left
// alone, so a run again resumes where an earlier one stopped; a file no
// import wrote, or one changed since, is never replaced unless asked.
//
// What import keeps in MOD_DIR is all in .plughost/: the lock, the journal,
// the temp area and the check folders of the rebuilders. A MOD_DIR of an
// earlier version's import (its .plughost-import.json) is taken over.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "check_files.h"
#include "durable_folder.h"
#include "output_journal.h"

namespace plughost::roundtrip {

// What to write: bytes in memory, or the bytes of a file (streamed).
struct Content {
  std::span<const uint8_t> bytes;
  const std::filesystem::path* file = nullptr;
};

enum class Placed { Written, Same, Refused };

class ModFolder {
 public:
  // Makes the folder, takes its lock, reads the journal (taking back files
  // whose records a power cut took) and makes the temp area. Throws
  // FatalError when the folder cannot be written, another run holds it, or
  // the journal or an earlier record is damaged.
  // changedOnly: the run's record says MOD_DIR holds only the files that
  // differ from the game (an overlay on it, as diff reads it).
  ModFolder(std::filesystem::path root, bool force, bool changedOnly = false);
  ~ModFolder();
  ModFolder(const ModFolder&) = delete;
  ModFolder& operator=(const ModFolder&) = delete;

  // The content at below ('/'-separated and plain); Refused with a reason in
  // words, and always when the path is the original itself (original: the
  // game file it stands for). Throws FatalError when no space is left.
  Placed place(const std::string& below, const Content& content, const std::filesystem::path& original,
               std::string& reason);
  // Where the rebuilders' checks write the files our plugins read back:
  // folders below .plughost/, through the confined tree.
  rebuild::CheckFiles& checkFiles() { return *checks_; }
  // The file at below removed when an import wrote it and it is as written
  // (--changed-only: the game's own again); false otherwise.
  bool removeOurs(const std::string& below);
  // A new pass over the sources (a watch's next rebuild): each path may be
  // placed once more.
  void beginPass();
  // The end of a run that was not interrupted: the journal rewritten in its
  // compact form when that pays.
  void finish();

 private:
  void adoptEarlierRecord();
  bool claim(const std::string& below, std::string& reason);
  // hash gets the content hash of what was written.
  Filled writeTemp(const std::string& temp, const Content& content, std::string& hash);
  bool sameContent(const std::string& below, const Content& content) const;
  bool ours(const std::string& below) const;
  // The file at below recorded as the import's (its facts as they are now).
  void record(const std::string& below, const keep::FileFacts& facts);

  bool force_;
  DurableFolder folder_;
  const keep::ConfinedTree& tree_;  // the folder's
  std::optional<OutputJournal> journal_;
  std::unique_ptr<rebuild::CheckFiles> checks_;
  std::mutex mutex_;
  std::set<std::string> claimed_;  // by this run
};

}  // namespace plughost::roundtrip
