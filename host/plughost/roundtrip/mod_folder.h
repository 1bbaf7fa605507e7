// MOD_DIR, the game folder an import writes: every file at the path the
// game has it, each written whole under a temporary name in the run's own
// area and then moved to its name, so that no half file ever
// carries a game file's name. Every operation goes through a tree confined
// below MOD_DIR (no link in any component is followed) and one import at a
// time holds the folder (a run lock). A file that is already there with the
// same bytes is left alone, so a run again resumes where an earlier one
// stopped; a file the import did not write is never replaced unless asked.
// The paths imports wrote are kept in .plughost-import.json, so that a later
// import may write them again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "confined_tree.h"
#include "run_lock.h"

namespace plughost::roundtrip {

inline constexpr const char* kImportRecordName = ".plughost-import.json";

// What to write: bytes in memory, or the bytes of a file (streamed).
struct Content {
  std::span<const uint8_t> bytes;
  const std::filesystem::path* file = nullptr;
};

enum class Placed { Written, Same, Refused };

class ModFolder {
 public:
  // Makes the folder, takes its lock, clears the temp areas of earlier runs,
  // makes this run's and reads the record of earlier imports. Throws
  // FatalError when the folder cannot be written, another run holds it, or
  // the record is damaged.
  ModFolder(std::filesystem::path root, bool force);
  ~ModFolder();
  ModFolder(const ModFolder&) = delete;
  ModFolder& operator=(const ModFolder&) = delete;

  // The content at below ('/'-separated and plain); Refused with a reason in
  // words, and always when the path is the original itself (original: the
  // game file it stands for). Throws FatalError when no space is left.
  Placed place(const std::string& below, const Content& content, const std::filesystem::path& original,
               std::string& reason);
  // A private folder on disk below the temp area, for the rebuilders' checks.
  std::filesystem::path scratch(const std::string& name) const;
  // The record of what imports wrote here, when it changed.
  void saveRecord();

 private:
  void clearTempAreas();
  void readRecord();
  bool claim(const std::string& below, std::string& reason);
  bool writeTemp(const std::string& temp, const Content& content, std::string& reason);
  bool sameContent(const std::string& below, const Content& content) const;
  bool ours(const std::string& below);
  void remember(const std::string& below);
  std::string nextTemp();

  std::filesystem::path root_;
  bool force_;
  std::optional<keep::ConfinedTree> tree_;
  std::optional<keep::RunLock> lock_;
  std::string temp_;  // the temp area, relative
  std::mutex mutex_;
  std::set<std::string> claimed_;  // by this run
  std::set<std::string> written_;  // by this import and earlier ones
  bool changed_ = false;
  uint64_t counter_ = 0;
};

}  // namespace plughost::roundtrip
