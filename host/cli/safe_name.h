// Output names from untrusted input names. A member name from an archive may
// hold "..", a leading slash or backslash, a drive letter, control characters
// or characters a file system refuses; none of it may place a file outside the
// output folder or give it a name that some file system cannot hold.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace plughost {

// One path component made safe; empty when nothing is left of it ("", ".",
// "..", dots and spaces only). The result is valid UTF-8, holds no '/', '\',
// control character or one of <>:"|?*, does not end in a dot or a space, is
// not a reserved device name, and has at most kMaxComponentBytes bytes (a
// longer name loses bytes from its middle, not its end).
inline constexpr size_t kMaxComponentBytes = 200;
std::string safeComponent(std::string_view name);

// A whole name split at '\' and '/' into safe components: empty, "." and ".."
// components and a leading drive ("C:") are dropped. Never empty: a name with
// nothing left becomes "unnamed".
std::vector<std::string> safeRelativePath(std::string_view name);

// The components joined with '/'.
std::string joinPath(const std::vector<std::string>& components);

// Hands out the final names of the files a run writes below one folder, in the
// order asked: a name already taken (in this run, or on disk by anything but a
// plain file when overwrite is allowed) gets a numeric suffix ("name~2.png"),
// names are compared without regard to ASCII case, a folder and a file never
// share a name, and nothing on disk that is not a real folder is entered.
class OutputNames {
 public:
  OutputNames(std::filesystem::path root, bool overwrite);
  // Keeps a name in the root folder from being handed out.
  void reserve(const std::string& name);
  // The final relative path for a file at these components (folders first,
  // the file name last); creates the folders. Throws filesystem_error when a
  // folder cannot be made.
  std::vector<std::string> place(const std::vector<std::string>& components);
  const std::filesystem::path& root() const { return root_; }

 private:
  struct Folder {
    std::set<std::string> taken;                       // lower-cased names in use
    std::map<std::string, std::string> folderForName;  // lower-cased wanted folder name -> final name
  };
  std::string unusedName(Folder& folder, const std::filesystem::path& dir, const std::string& wanted, bool isFolder);
  std::filesystem::path root_;
  bool overwrite_;
  std::map<std::string, Folder> folders_;  // by the final relative path of the folder
};

// "name.png" -> "name~2.png"; "TEX.DAT" -> "TEX~2.DAT"; "name" -> "name~2".
std::string withSuffix(const std::string& name, unsigned n);

}  // namespace plughost
