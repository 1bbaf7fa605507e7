// The final names of the files a run writes below one folder, handed out in
// time linear in their number: one case-folded table of the names in each
// folder (on disk and handed out, by the same letter-case rule) and a counter
// per wanted name for the "~2", "~3", ... that a taken name gets.
//
// Every source reserves a stem, the name its files are named after
// ("walker.spr" -> "walker.spr.0.png"); an archive's stem is the folder of its
// members. Stems are reserved in the run's order before any file is written,
// so the names do not depend on which thread writes first.
//
// Files of two stems could still want one name ("a.spr" + ".0.png" and
// "a.spr.0" + ".png"), and a file one folder's name ("a.spr" + ".png" and a
// folder "a.spr.png"); whichever thread came first would win. So when the
// stems name files after them (convert), a stem or folder whose files could
// meet those of one reserved before it gets the next "~n" at once, and the
// thumbnail area is a name of the run, reserved before any source's: the
// names follow from the run's order alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "confined_tree.h"

namespace plughost {

struct Stem {
  std::string folder;  // the final folder, relative, '/'-separated; empty: the output folder
  std::string name;    // the final name in it; empty: files go into folder itself (extract)
  uint64_t id = 0;
  std::string path() const;  // folder/name
};

// The folder of the thumbnails, below the output folder, beside the sources' own.
inline constexpr const char* kThumbnailArea = "thumbs";

struct PlacedName {
  std::string path;      // relative, '/'-separated
  bool replace = false;  // a file plughost wrote before (or --overwrite): replace it
};

class OutputNames {
 public:
  // Files and folders below tree's root; a file of ours (or any, with
  // overwrite) where a folder goes now is removed with removeFile.
  // stemFiles: every file is named stem + one of the suffixes convert gives
  // (".png", ".<n>.png", ".apng.png", ".sheet.png", ".sheet.json"); stems
  // whose files could meet are told apart when they are reserved.
  using RemoveFile = std::function<void(const std::string& path)>;
  OutputNames(const keep::ConfinedTree& tree, bool overwrite, RemoveFile removeFile, bool stemFiles = false);

  // Before anything is handed out: a name of the output folder that is
  // never handed out (the temp area), a file plughost wrote in an earlier run
  // that may be written again, and one kept from it that must not.
  void reserve(const std::string& name);
  // A folder of the run itself (the thumbnail area): no source takes its
  // name; file() goes into it when asked for that area.
  void reserveArea(const std::string& name);
  void markFree(const std::string& path);
  void claim(const std::string& path);
  // A claimed name whose file was moved away (an edit set aside): free to
  // hand out again, as if nothing had been there.
  void release(const std::string& path);

  // The stem for parts below a folder (folders first, the name last); makes
  // the folders. Throws filesystem_error when a folder cannot be made.
  Stem stem(const std::string& folder, const std::vector<std::string>& parts);
  // Several at once, in this order (one lock for all).
  std::vector<Stem> stems(const std::string& folder, const std::vector<const std::vector<std::string>*>& parts);
  Stem claimStem(const std::string& path);  // the stem a kept source had
  // A file named stem + suffix, below area when given (thumbs/...).
  PlacedName file(const Stem& stem, const std::string& suffix, const std::string& area = "");
  // Whether this run handed the name out.
  bool handedOut(const std::string& path);

 private:
  // What a name in a folder is taken by. On disk before the run: a file that
  // is not ours (Foreign: never replaced), a real folder (DiskFolder: may be
  // entered), a file an earlier run wrote or --overwrite lets go (Free: may
  // be written again). Handed out by this run: a folder, a source's stem
  // (StemName: only files of that stem may take it), a file, and the names
  // kept for the run itself (Reserved: the temp area, the manifest).
  enum class Kind { Foreign, DiskFolder, Free, Folder, StemName, File, Reserved, Area };
  struct Entry {
    Kind kind;
    std::string actual;
    uint64_t owner = 0;
    bool regularFile = false;  // on disk from before: a plain file (a StemName's: one of ours, free)
  };
  struct Folder {
    std::string path;                                      // final, relative
    bool made = false;                                     // on disk (a folder is made when its first file is written)
    std::unordered_map<std::string, Entry> names;          // by folded name
    std::unordered_map<std::string, unsigned> next;        // by folded wanted name: the next number to try
    std::unordered_map<std::string, std::string> folders;  // folded wanted folder name -> final name
    // For stems whose files could meet (stemFiles), all folded: the stems
    // and folders handed out, and the bases b of stems named b.<digits> and
    // of folders named b.<digits>.png.
    std::unordered_set<std::string> stemNames, folderNames, numberedStems, numberedFolders;
  };
  // What a name is wanted for. A folder or a stem may take a name that is
  // free or a folder already on disk; a file takes a free name (replacing
  // what is there) or the name of its own stem (an archive member's file
  // named as its stem). Everything else gets the next "~n".
  enum class Want { Folder, StemName, File };

  Folder& folder(const std::string& path);  // scanned from disk on first use
  Stem stemLocked(const std::string& folder, const std::vector<std::string>& parts);
  void makeFolder(const std::string& path);
  // The folders of parts[0, count) below base, made as needed; through an
  // area when the first part names one (files and claims, never stems).
  Folder& enter(const std::string& base, const std::vector<std::string>& parts, size_t count,
                bool throughAreas = false);
  void noteStem(Folder& folder, const std::string& folded);
  void noteFolder(Folder& folder, const std::string& folded);
  // Whether a stem or folder of this name could share a file name with one
  // handed out before it.
  bool meetsStems(const Folder& folder, const std::string& folded, Want want) const;
  std::string unique(Folder& folder, const std::string& wanted, Want want, uint64_t owner, bool& replace);
  bool usable(Folder& folder, const std::string& folded, Want want, uint64_t owner, bool& replace);

  const keep::ConfinedTree& tree_;
  bool overwrite_;
  bool stemFiles_;
  std::unordered_set<std::string> areas_;  // folded names of the run's own folders
  RemoveFile removeFile_;
  std::unordered_set<std::string> free_;             // folded relative paths
  std::unordered_map<std::string, Folder> folders_;  // by folded path
  uint64_t nextStem_ = 1;
  std::mutex mutex_;
};

}  // namespace plughost
