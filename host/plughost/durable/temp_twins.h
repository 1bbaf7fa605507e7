// A placed file keeps its temp name, a second hard link in the run's temp
// area, until the journal record that names it is on the disk. After a power
// cut the file may have kept its final name while the record was lost; its
// twin then says it is ours, and the next run finds it by identity and takes
// it back instead of writing its picture again beside it as "~2".
//
// Where the tree cannot link (Windows, file systems without hard links) the
// file is moved as before and no twin is kept.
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

// The identities of the twins in the temp areas given (each a folder of
// worker folders of temp files): the temp files with another name.
std::vector<keep::FileIdentity> twinsIn(const keep::ConfinedTree& tree, const std::vector<std::string>& areas);

// The files of the tree with one of these identities, by path; the folders
// for which skip is true are not entered, nor any link.
std::map<std::string, keep::FileFacts> filesWith(const keep::ConfinedTree& tree,
                                                 const std::vector<keep::FileIdentity>& identities,
                                                 const std::function<bool(const std::string& path)>& skip);

}  // namespace plughost
