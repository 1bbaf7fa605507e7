// The user's edits in a folder that convert writes again: a frame's file
// (or a sprite sheet's) that is no longer the one plughost wrote (its
// identity, size or hash differ from its record) is the user's, and never
// written over.
//
// When a source is done again, each of its frames that has such a file is
// an edit, and the run does one of three things with it:
//   kept      the source is unchanged (other settings, --sheet, --force):
//             the edit stays the frame's file and the frame is not written;
//   set aside the source changed: the fresh frame takes the name, and the
//             edit moves to <frame>.mine.png, recorded as the user's;
//   ours      a file adopted from a manifest without hashes (an earlier
//             version's) whose pixels are the frame's as decoded now: it
//             was plughost's after all, and is written over.
// An edit whose frame the source no longer has stays where it is, recorded
// as the user's.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "confined_tree.h"
#include "manifest.h"

namespace plughost {

struct EditFound {
  OutputRecord prior;       // the frame's record of the earlier run; its file is the edit
  bool unverified = false;  // adopted from a manifest without hashes: compare the pixels
};

// The edits of the sources of a run, by slot and frame. Thread-safe.
class UserEdits {
 public:
  void note(size_t slot, const OutputRecord& prior, bool unverified);
  // The edit of one frame or sheet, once: none when it has none (or it was taken).
  std::optional<EditFound> take(size_t slot, const OutputRecord& fresh);
  // The edits of a source that no frame of this run took.
  std::vector<OutputRecord> left(size_t slot);

  void countKept(const std::string& path);
  void countSetAside(const std::string& mine);
  std::vector<std::string> kept() const;
  std::vector<std::string> setAside() const;

 private:
  using Key = std::tuple<size_t, int64_t, int32_t, OutputRole>;
  mutable std::mutex mutex_;
  std::map<Key, EditFound> found_;
  std::vector<std::string> kept_, setAside_;
};

// Whether two PNG files below the tree hold the same pixels (red, green,
// blue, alpha): fresh is one this run wrote, other is decoded only when its
// header gives the same size, so a hostile file costs no more than fresh.
bool samePixels(const keep::ConfinedTree& tree, const std::string& fresh, const std::string& other);

// Whether a file of this role is one the user edits: frames and sheets.
constexpr bool editable(OutputRole role) { return role == OutputRole::Frame || role == OutputRole::Sheet; }

// ".1.png" -> ".1.mine.png", ".png" -> ".mine.png": where an edit is set aside.
std::string mineSuffix(const std::string& frameSuffix);

}  // namespace plughost
