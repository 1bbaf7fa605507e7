// manifest.json: what plughost wrote into an output folder, per source, so
// that a run again into the same folder redoes only what changed or was not
// finished, and never takes a file it did not write for one of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "failure_code.h"
#include "record_kinds.h"

namespace plughost {

// Version 2 adds the content hashes, the user's edits and the picture
// settings as fields; a manifest of version 1 is still read.
inline constexpr int kManifestVersion = 2;
inline constexpr const char* kManifestName = "manifest.json";

// One file written for a source, or for the run as a whole (a gallery page, a
// palette, a swatch). An empty frame is listed with an empty path: nothing to
// write.
struct OutputRecord {
  std::string path;  // relative to the output folder, '/'-separated
  OutputRole role = OutputRole::Frame;
  int64_t memberIndex = -1;
  std::string member;  // the member's name as listed (UTF-8)
  int32_t frame = -1;
  int32_t frameCount = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t colourType = 0;
  std::string palette;  // the key of the frame's palette (--palette), or of a palette file's
  std::string plugin;   // a member's: the image plugin that read it
  uint64_t bytes = 0;
  std::string hash;  // of the file's bytes as written (content_hash.h); empty: not known (version 1)
  // The user's file, not plughost's: an edited frame kept as the frame's
  // file (Frame), or an edit set aside (UserEdit). Never written over or removed.
  bool edited = false;
};

// One failure. The manifest keeps it under its source; the report gathers
// the failures of the run, in the order of the sources (source), then of the
// members, then of the frames, and names the source (display) for the
// summary, the JSON lines and the gallery.
struct FailureRecord {
  uint32_t source = 0;  // the source's place in the run (the report's)
  std::string display;  // the source as given, printable (the report's)
  int64_t memberIndex = -1;
  std::string member;  // the member's name as listed (UTF-8); empty for a plain file
  int32_t frame = -1;  // -1: the file or member as a whole
  std::string plugin;  // empty when no plugin is concerned
  std::string call;    // the plugin call that failed (Open, GetImage, ...); empty for the host's own
  FailureCode code = FailureCode::HostError;
  std::string reason;  // for people
};

// A member as people read it: its name made printable, or #index when it has
// none; empty for a plain file (index -1).
std::string memberLabel(int64_t index, const std::string& name);

struct SourceRecord {
  std::string path;     // absolute, '/'-separated
  std::string display;  // as given on the command line
  uint64_t size = 0;
  int64_t modified = 0;
  SourceKind kind = SourceKind::Pending;
  std::string plugin;     // the plugin that took it
  std::string stem;       // the output name its files are named after
  std::string below;      // Source::below: where it lies in the layout of the inputs
  std::string inputRoot;  // Source::inputRoot
  bool complete = false;
  std::string extras;  // the extra files it was done with (StageSettings::extras)
  std::string hash;    // of the source's bytes when it was read; empty: not known (version 1)
  uint64_t members = 0;
  uint64_t notImages = 0;  // members that are not images
  uint64_t filtered = 0;   // members left out by --match
  std::vector<OutputRecord> outputs;
  std::vector<FailureRecord> failures;
};

// What changes the bytes of every picture convert writes, as convert and
// import share it. key() is the text whose change redoes every source; it is
// never read back (--match may hold any character).
struct PictureSettings {
  int pngLevel = 1;
  std::string match;
  bool opaque = false;                // palette entry 0 stays opaque
  std::optional<uint32_t> keyColour;  // 0xRRGGBB transparent in Rgb frames
  std::string key() const;
  bool operator==(const PictureSettings&) const = default;
};

// The settings of a version-1 manifest, from its key: the fields after
// --match are read from the end, so a pattern holding ';' or '=' cannot
// pass for them. False when the text is no such key.
bool settingsFromKey(const std::string& key, PictureSettings& settings);

struct Manifest {
  std::string plughost;                     // the version that wrote it
  std::optional<Command> command;           // none: a name this version does not know
  std::string settings;                     // PictureSettings::key() of convert; a change redoes every source
  std::optional<PictureSettings> pictures;  // convert's, as fields (none in version 1 and for extract)
  std::string gallery;                      // the gallery file, relative
  std::vector<OutputRecord> files;          // of the run as a whole: gallery pages, palettes
  std::vector<SourceRecord> sources;
};

// The manifest's text from the header fields of manifest and the sources
// already as JSON (sourceJson).
std::string manifestJson(const Manifest& manifest, const std::vector<std::string>& sources);
std::string sourceJson(const SourceRecord& source);
std::string outputJson(const OutputRecord& output);
// False with a reason when the text is no manifest of a version we read.
bool parseManifest(const std::string& text, Manifest& manifest, std::string& error);
// One source or output as sourceJson and outputJson give it; false when the
// text is not one (or names no path).
bool parseSource(const std::string& text, SourceRecord& source);
bool parseOutput(const std::string& text, OutputRecord& output);

}  // namespace plughost
