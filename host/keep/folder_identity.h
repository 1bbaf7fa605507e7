// Where two folders lie to each other, told by identity (file_identity.h)
// and not by their text: "in/out/", "in/./out", a link to "in/out" and
// "in/out" are one folder, and a folder's parents are the real ones it lies
// in, not the components of the text that reached it.
#pragma once

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "file_identity.h"

namespace plughost::keep {

enum class FolderRelation {
  Apart,
  Same,               // one folder, whatever the spelling
  OutputInsideInput,  // the output lies somewhere below the input
  InputInsideOutput,  // the input lies somewhere below the output
};

// The identity of an existing file or folder, links followed.
std::optional<FileIdentity> identityOf(const std::filesystem::path& path, std::error_code& ec);

// The identities of a folder and of each real parent up to its file system's
// root, the folder first.
std::error_code folderChain(const std::filesystem::path& folder, std::vector<FileIdentity>& chain);

// How output lies to input. An output folder that does not exist yet lies
// below its nearest existing ancestor, which is walked in its place.
FolderRelation relateFolders(const std::filesystem::path& output, const std::filesystem::path& input,
                             std::error_code& ec);

}  // namespace plughost::keep
