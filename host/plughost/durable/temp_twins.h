// A placed file keeps its temp name, a second hard link in the run's temp
// area, until the journal record that names it is on the disk. After a power
// cut the file may have kept its final name while the record was lost; its
// twin then says it is ours, and the next run finds it by identity and takes
// it back instead of writing its picture again beside it as "~2".
//
// Where the tree cannot link (Windows, file systems without hard links) the
// file is moved as before and no twin is kept.
//
// A second link is easily made by anyone (a hard link planted in a temp
// area to a file of the user's), so a twin is taken as evidence only where
// everything about it is what the run leaves and a planted link lacks:
//  - it lies in the temp area of the journal's last run, which that run
//    recorded, and put on the disk, before it placed any file: a temp area
//    no record names, or that of an earlier run (which the next run removed),
//    is no evidence;
//  - its file has exactly the twin and one other name, and was last written
//    no earlier than that run began (so a file of the user's from before it
//    never counts);
//  - that other name is one the run gives (TwinRun::names: convert's a
//    picture, a gallery page, an atlas or a palette; extract's and import's
//    any).
// What falls short is left as it is: at worst a file of ours stays and its
// picture is written again as "~2", never is a file of the user's removed.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "confined_tree.h"

namespace plughost {

// The twins of a run, each until the journal's disk copy covers its record.
class TempTwins {
 public:
  // The temp file at temp kept; its record is among the first `records` written.
  void keep(uint64_t records, std::string temp);
  // The twins whose records are now on the disk (durable: how many are),
  // handed to the caller to remove.
  std::vector<std::string> due(uint64_t durable);

 private:
  struct Twin {
    uint64_t records;
    std::string temp;
  };
  std::mutex mutex_;
  std::deque<Twin> twins_;  // in the order kept, so by record count nearly
};

// The run whose twins may be taken back, as its Run record has it.
struct TwinRun {
  std::string area;   // its temp area
  int64_t began = 0;  // nanoseconds since 1970, as the times of files
  // Whether the run gives a file at this path (relative to the folder).
  std::function<bool(const std::string& path)> names;
};

// The identities of the twins in the run's temp area (a folder of worker
// folders of temp files): the temp files with one other name, written since
// the run began.
std::vector<keep::FileIdentity> twinsIn(const keep::ConfinedTree& tree, const TwinRun& run);

// The files of the tree with one of these identities at a name the run
// gives, by path; the folders for which skip is true are not entered, nor
// any link.
std::map<std::string, keep::FileFacts> filesWith(const keep::ConfinedTree& tree,
                                                 const std::vector<keep::FileIdentity>& identities,
                                                 const std::function<bool(const std::string& path)>& skip,
                                                 const TwinRun& run);

}  // namespace plughost
