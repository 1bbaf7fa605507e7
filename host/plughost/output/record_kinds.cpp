/*
 * Maps the closed sets to their text and back. The way back has no table of its own: it walks the
 * enum's range and compares what the name function gives, so the two directions cannot drift
 * apart.
 */
#include "record_kinds.h"

namespace plughost {

namespace {

// The value among first..last (a closed enum's range) whose name is name.
template <class Enum, class NameOf>
std::optional<Enum> named(std::string_view name, Enum first, Enum last, NameOf nameOf) {
  // Steps through the underlying integers, so the enum's values must follow one another without
  // gaps, and last must be its final value: one added after it would be written but not read back.
  for (int v = static_cast<int>(first); v <= static_cast<int>(last); ++v)
    if (nameOf(static_cast<Enum>(v)) == name) return static_cast<Enum>(v);
  return std::nullopt;
}

}  // namespace

std::string_view sourceKindName(SourceKind kind) {
  switch (kind) {
    case SourceKind::Pending: return "";
    case SourceKind::Image: return "image";
    case SourceKind::Archive: return "archive";
    case SourceKind::NotImage: return "not-image";
    case SourceKind::DataFile: return "data-file";
    case SourceKind::Filtered: return "filtered";
    case SourceKind::Failed: return "failed";
  }
  return "";
}

std::string_view commandName(Command command) {
  switch (command) {
    case Command::Convert: return "convert";
    case Command::Extract: return "extract";
    case Command::Import: return "import";
  }
  return "";
}

std::optional<OutputRole> roleNamed(std::string_view name) {
  return named(name, OutputRole::Animation, OutputRole::UserEdit, roleName);
}

// Pending's name is "", so an empty text reads back as Pending, not as none.
std::optional<SourceKind> sourceKindNamed(std::string_view name) {
  return named(name, SourceKind::Pending, SourceKind::Failed, sourceKindName);
}

std::optional<Command> commandNamed(std::string_view name) {
  return named(name, Command::Convert, Command::Import, commandName);
}

}  // namespace plughost
