#include "folder_identity.h"

#include <algorithm>

namespace plughost::keep {

namespace fs = std::filesystem;

namespace {

bool holds(const std::vector<FileIdentity>& chain, size_t from, const FileIdentity& id) {
  return chain.size() > from &&
         std::find(chain.begin() + static_cast<std::ptrdiff_t>(from), chain.end(), id) != chain.end();
}

// The path itself when it exists, else its nearest existing ancestor; exact is
// false then (the folder lies below what is returned).
fs::path existingAncestor(const fs::path& path, bool& exact, std::error_code& ec) {
  fs::path at = fs::absolute(path, ec);
  if (ec) return {};
  exact = true;
  for (;;) {
    if (fs::exists(at, ec)) return at;
    if (!at.has_relative_path()) return at;  // the root itself
    exact = false;
    // "a/b/" has an empty file name: its parent is "a/b", the folder itself.
    at = at.has_filename() ? at.parent_path() : at.parent_path().parent_path();
  }
}

}  // namespace

FolderRelation relateFolders(const fs::path& output, const fs::path& input, std::error_code& ec) {
  bool exact = true;
  const fs::path outputPlace = existingAncestor(output, exact, ec);
  std::vector<FileIdentity> outputChain, inputChain;
  if (ec || (ec = folderChain(outputPlace, outputChain)) || (ec = folderChain(input, inputChain)))
    return FolderRelation::Apart;
  const FileIdentity& in = inputChain.front();
  if (exact && outputChain.front() == in) return FolderRelation::Same;
  // A folder yet to be made below an ancestor lies below the ancestor's own chain.
  if (holds(outputChain, exact ? 1 : 0, in)) return FolderRelation::OutputInsideInput;
  if (exact && holds(inputChain, 1, outputChain.front())) return FolderRelation::InputInsideOutput;
  return FolderRelation::Apart;
}

}  // namespace plughost::keep
