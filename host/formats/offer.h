// A file or content offered to the plugins, and the one answer to "did a
// plugin take it, and why not" that every host gives (convert, extract,
// list, probe, diff and the C interface): a closed outcome, turned into words
// only where each of them writes its text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "failure_code.h"
#include "plugin_handle.h"

namespace plughost::formats {

// What a path names, checked before a file given by name is offered: only a
// regular file is (a FIFO would hold the read, a folder has no head).
enum class FileKind { Regular, Missing, Folder, Other };
FileKind fileKindOf(const std::filesystem::path& file);

enum class OfferOutcome {
  Taken,       // a plugin opened it: the handle is set
  TooLong,     // its path is longer than a plugin takes, so it is not offered
  Unreadable,  // its head could not be read
  NotImage,    // no plugin claims its name, or it shares only a suffix with the files one serves
  Refused,     // the plugins that claim its name refused it
};

struct Offer {
  OfferOutcome outcome = OfferOutcome::NotImage;
  OpenHandle handle;     // Taken
  size_t pathUnits = 0;  // TooLong: the length of the path in UTF-16 units
  std::string ioError;   // Unreadable: why
  // Refused: the answers of the plugins that claim the name, in the order
  // they were offered it; the first of them is the refusal named.
  std::vector<Refusal> claimed;
  std::vector<Refusal> refusals;  // every plugin that did not take it, in the order offered

  // Refused only: the plugin the refusal is named after, and its answer.
  const LoadedPlugin& refuser() const { return *claimed.front().plugin; }
  FailureCode code() const { return failureCodeOf(claimed.front().code); }
  ResultCode resultCode() const { return claimed.front().code; }
};

// The file offered FromFile (its first kHeadBytes as the head), unless its
// absolute path is longer than a plugin takes.
Offer offerFileTo(std::span<const LoadedPlugin> plugins, const std::filesystem::path& file);

// Content offered FromMemory under path; the content must outlive the
// handle, which may borrow it. name, the file's or member's name, is what
// the suffix rules go by (its last part when it is a path).
Offer offerContentTo(std::span<const LoadedPlugin> plugins, const std::u16string& path, std::string_view name,
                     std::span<const uint8_t> content);

}  // namespace plughost::formats
