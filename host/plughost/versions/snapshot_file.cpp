/*
 * Turns a version's record into text of one JSON object a line, and such text back into a record.
 * The text is a head, then for each source its new palettes, its own line and its members' lines,
 * and an end line with the count of sources. Frames name their palettes by number, so the reader
 * goes through the lines in order and keeps the palettes met so far. Writer and reader rely on the
 * same line order, frame layout and format number, and a change to one needs the same change in
 * the other.
 */
#include "snapshot_file.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "contract_names.h"
#include "errors.h"
#include "file_stream.h"
#include "json.h"
#include "json_value.h"
#include "os.h"
#include "paths.h"
#include "text_util.h"
#include "xxh64.h"

namespace plughost::versions {

namespace fs = std::filesystem;

namespace {

// Has to match the first bytes snapshotText writes, where "type" is the first key added:
// looksLikeSnapshot compares these bytes and parses nothing. Its buffer of 32 bytes has to hold
// the whole text.
constexpr const char* kHead = "{\"type\":\"snapshot\"";
// The reader refuses a head with another number, so raise it when the lines change in a way this
// reader would misread.
constexpr int kFormat = 1;
// A record of a million frames is some 100 MB: more is no snapshot of ours.
constexpr uint64_t kMaxSnapshotBytes = uint64_t{1} << 30;

// Numbers the distinct palettes of one snapshot from 0 in the order they are met. One table serves
// all the sources, so a palette shared by many frames is written once.
class PaletteTable {
 public:
  // The palette's id; its line is written the first time it is met.
  int64_t use(const PaletteColours& colours, std::string& lines) {
    // The size is taken before the insertion, so the first palette gets 0 and the third distinct
    // one 2. For colours already in the map emplace changes nothing and gives back the entry with
    // its old id.
    const auto [it, fresh] = ids_.emplace(colours, static_cast<int64_t>(ids_.size()));
    if (fresh)
      lines +=
          json::Object().add("type", "palette").add("id", it->second).add("colours", hexBytes(colours)).str() + "\n";
    return it->second;
  }

 private:
  std::map<PaletteColours, int64_t> ids_;
};

// Gives back the entry's own line, while lines for palettes not met before are added to the last
// argument, so that the caller can put them first. A frame is an array of width, height, type,
// colours hash, indices hash and palette id, with -1 for no palette: a 16 by 8 frame without one
// starts [16,8 and ends in -1].
std::string entryLine(const char* type, const Entry& e, PaletteTable& palettes, std::string& lines) {
  std::string frames = "[";
  for (size_t i = 0; i < e.frames.size(); ++i) {
    const FrameRecord& f = e.frames[i];
    const int64_t palette = f.palette ? palettes.use(*f.palette, lines) : -1;
    frames += (i ? ",[" : "[") + std::to_string(f.width) + "," + std::to_string(f.height) + "," +
              std::to_string(static_cast<int32_t>(f.type)) + ",\"" + hashHex(f.colours) + "\",\"" + hashHex(f.indices) +
              "\"," + std::to_string(palette) + "]";
  }
  frames += "]";
  json::Object o;
  o.add("type", type)
      .add("path", e.path)
      .add("bytes", e.bytes)
      .add("hash", hashHex(e.hash))
      .add("kind", entryKindName(e.kind));
  if (!e.plugin.empty()) o.add("plugin", e.plugin);
  if (!e.reason.empty()) o.add("reason", e.reason);
  if (!e.frames.empty()) o.raw("frames", frames);
  return o.str() + "\n";
}

std::string snapshotText(const VersionRecord& version) {
  std::string text = json::Object()
                         .add("type", "snapshot")
                         .add("format", int64_t{kFormat})
                         .add("app", "plughost")
                         .add("source", version.label)
                         .str() +
                     "\n";
  PaletteTable palettes;
  for (const SourceRecord& s : version.sources) {
    // Gathers the new palettes of the source and all its members, to stand ahead of the source
    // line; the reader refuses a frame whose palette has not come yet.
    std::string palettesFirst;
    std::string lines = entryLine("source", s.entry, palettes, palettesFirst);
    for (const Entry& m : s.members) lines += entryLine("member", m, palettes, palettesFirst);
    text += palettesFirst + lines;
  }
  text += json::Object().add("type", "end").add("sources", static_cast<uint64_t>(version.sources.size())).str() + "\n";
  return text;
}

}  // namespace

// Looks at the opening bytes alone, so a yes does not mean that the rest can be read. A file that
// cannot be opened, or is shorter than the head, gives false.
bool looksLikeSnapshot(const fs::path& file) {
  std::FILE* f = openFile(file, "rb");
  if (!f) return false;
  char head[32] = {};
  const size_t got = std::fread(head, 1, std::char_traits<char>::length(kHead), f);
  std::fclose(f);
  return std::string_view(head, got) == kHead;
}

void writeSnapshot(const VersionRecord& version, const fs::path& file) {
  const std::string text = snapshotText(version);
  // The temp file lies beside the target, so that the rename stays within one folder, and the
  // process id keeps two runs writing the same snapshot from sharing it.
  const fs::path temp = file.parent_path() /
                        (pathFromText(pathText(file.filename()) + ".plughost-tmp-" + std::to_string(os::processId())));
  keep::FileStream stream(openFile(temp, "wb"));
  if (!stream) throw FatalError("cannot write " + printable(pathText(temp)) + ": " + errorWords(errno));
  // On the disk before it takes the name, so that the name never stands for
  // a file a power cut left short.
  bool written = std::fwrite(text.data(), 1, text.size(), stream.get()) == text.size();
  // Kept at once, since later calls may overwrite errno; it is used only when the write came up
  // short.
  int error = errno;
  if (written) {
    if (const std::error_code ec = stream.syncData()) written = false, error = errnoOf(ec);
  }
  // Closing can still report a failed write, so it is checked before the rename gives the file its
  // name.
  if (written && !stream.close()) written = false, error = errno;
  std::error_code ec;
  if (!written) {
    stream.close();
    fs::remove(osPath(temp), ec);
    if (isNoSpace(error)) throw FatalError("no space left on the device of " + printable(pathText(file)));
    throw FatalError("cannot write " + printable(pathText(file)) + ": " + errorWords(error));
  }
  fs::rename(osPath(temp), osPath(file), ec);
  if (ec) {
    // A second error code, so that the removal does not overwrite the rename's reason, which the
    // message needs.
    std::error_code ignored;
    fs::remove(osPath(temp), ignored);
    throw FatalError(pathProblem("cannot write", file, ec));
  }
}

namespace {

[[noreturn]] void damaged(const fs::path& file, size_t line, const std::string& what) {
  throw FatalError(printable(pathText(file)) + " line " + std::to_string(line) + ": " + what +
                   "; not a snapshot plughost wrote, or damaged");
}

// What is carried from line to line: the line number for the messages, counted from 1, and the
// palettes so far, where a palette's place in the list is its id. It refers to the caller's path,
// which has to outlive it.
struct Reader {
  const fs::path& file;
  size_t line = 0;
  std::vector<PaletteColours> palettes;

  uint64_t hashOf(const json::Value& v, const std::string& key) {
    uint64_t h = 0;
    if (!parseHashHex(v.string(key), h)) damaged(file, line, "a hash that is not 16 hex digits");
    return h;
  }
  // Takes plain digits only, so a sign, a fraction or an exponent is refused. At most 19 digits
  // are let through because the largest such number still fits 64 bits, and stoull cannot
  // overflow; then the caller's limit applies, so a width of 4294967296 is refused.
  uint64_t number(const json::Value& v, uint64_t most) {
    if (v.type != json::Value::Type::Number || v.text.empty() || v.text.size() > 19 ||
        v.text.find_first_not_of("0123456789") != std::string::npos)
      damaged(file, line, "a number out of its range");
    const uint64_t n = std::stoull(v.text);
    if (n > most) damaged(file, line, "a number out of its range");
    return n;
  }
  FrameRecord frame(const json::Value& v) {
    if (v.type != json::Value::Type::Array || v.items.size() != 6) damaged(file, line, "a frame of another form");
    FrameRecord f;
    f.width = static_cast<uint32_t>(number(v.items[0], UINT32_MAX));
    f.height = static_cast<uint32_t>(number(v.items[1], UINT32_MAX));
    const int32_t type = static_cast<int32_t>(number(v.items[2], 255));
    if (!isColourType(type)) damaged(file, line, "an unknown colour type");
    f.type = static_cast<ColourType>(type);
    uint64_t h = 0;
    if (v.items[3].type != json::Value::Type::String || !parseHashHex(v.items[3].text, f.colours) ||
        v.items[4].type != json::Value::Type::String || !parseHashHex(v.items[4].text, h))
      damaged(file, line, "a hash that is not 16 hex digits");
    f.indices = h;
    const json::Value& p = v.items[5];
    // Compared as text, because number() takes no sign and would call -1 damaged.
    const bool none = p.type == json::Value::Type::Number && p.text == "-1";
    if (!none) {
      const uint64_t id = number(p, UINT32_MAX);
      // With two palettes read, ids 0 and 1 are good and 2 is refused.
      if (id >= palettes.size()) damaged(file, line, "a palette that was not given before");
      f.palette = palettes[static_cast<size_t>(id)];
    }
    // Refuses both mismatches: an indexed frame without a palette, and a frame of another type
    // with one.
    if ((f.type == ColourType::Indexed) != f.palette.has_value()) damaged(file, line, "a palette where none belongs");
    return f;
  }
  Entry entry(const json::Value& v) {
    Entry e;
    e.path = v.string("path");
    if (e.path.empty()) damaged(file, line, "an entry without a path");
    const json::Value* bytes = v.find("bytes");
    if (!bytes) damaged(file, line, "an entry without its size");
    e.bytes = number(*bytes, UINT64_MAX);
    e.hash = hashOf(v, "hash");
    const std::optional<EntryKind> kind = entryKindFrom(v.string("kind"));
    if (!kind) damaged(file, line, "an unknown kind");
    e.kind = *kind;
    e.plugin = v.string("plugin");
    e.reason = v.string("reason");
    // The writer leaves the key out when there are no frames, so its absence is no damage.
    if (const json::Value* frames = v.find("frames")) {
      if (frames->type != json::Value::Type::Array) damaged(file, line, "frames that are no list");
      for (const json::Value& f : frames->items) e.frames.push_back(frame(f));
    }
    return e;
  }
};

}  // namespace

VersionRecord readSnapshot(const fs::path& file) {
  std::error_code ec;
  const uint64_t size = fs::file_size(osPath(file), ec);
  if (ec) throw FatalError(pathProblem("cannot read", file, ec));
  // Checked before the buffer is made, since the whole file is read into memory at once.
  if (size > kMaxSnapshotBytes) throw FatalError(printable(pathText(file)) + " is too large for a snapshot");
  std::FILE* f = openFile(file, "rb");
  if (!f) throw FatalError("cannot read " + printable(pathText(file)) + ": " + errorWords(errno));
  std::string text(static_cast<size_t>(size), '\0');
  const size_t got = std::fread(text.data(), 1, text.size(), f);
  std::fclose(f);
  text.resize(got);
  VersionRecord version;
  version.label = pathText(file);
  version.snapshot = true;
  Reader r{file};
  bool ended = false, headed = false;
  for (size_t at = 0; at < text.size();) {
    // A last line without a newline is still read. An empty file gives no lines at all and is
    // refused after the loop for want of an end line.
    const size_t end = text.find('\n', at);
    const std::string_view lineText(text.data() + at, (end == std::string::npos ? text.size() : end) - at);
    at = end == std::string::npos ? text.size() : end + 1;
    ++r.line;
    json::Value v;
    if (!json::parse(lineText, v) || v.type != json::Value::Type::Object) damaged(file, r.line, "no JSON object");
    if (ended) damaged(file, r.line, "a line after the end");
    const std::string type = v.string("type");
    if (!headed) {
      if (type != "snapshot" || v.integer("format", -1) != kFormat) damaged(file, r.line, "no snapshot head");
      headed = true;
    } else if (type == "palette") {
      // Ids have to count up from 0 without a gap or a repeat, which is what lets frame() use an
      // id as an index.
      if (v.integer("id", -1) != static_cast<int64_t>(r.palettes.size()))
        damaged(file, r.line, "a palette out of order");
      PaletteColours colours;
      if (!parseHexBytes(v.string("colours"), colours)) damaged(file, r.line, "a palette of another form");
      r.palettes.push_back(colours);
    } else if (type == "source") {
      SourceRecord s;
      s.entry = r.entry(v);
      s.decoded = true;
      version.sources.push_back(std::move(s));
    } else if (type == "member") {
      // A member belongs to the source line last read, so it has to come before the next source,
      // and that source has to be an archive.
      if (version.sources.empty() || version.sources.back().entry.kind != EntryKind::Archive)
        damaged(file, r.line, "a member outside an archive");
      version.sources.back().members.push_back(r.entry(v));
    } else if (type == "end") {
      // Finds sources lost from the middle: an end that says 3 after two source lines is refused.
      // A missing count reads as -1, which equals no size.
      if (v.integer("sources", -1) != static_cast<int64_t>(version.sources.size()))
        damaged(file, r.line, "an end that counts other sources");
      ended = true;
    } else {
      damaged(file, r.line, "a line of an unknown type");
    }
  }
  if (!ended) throw FatalError(printable(pathText(file)) + " is cut short: it has no end line");
  // Left until all lines are read, because members are attached to the last source in the list.
  // The sources come out by path whatever their order in the file, while members keep theirs.
  std::sort(version.sources.begin(), version.sources.end(),
            [](const SourceRecord& a, const SourceRecord& b) { return a.entry.path < b.entry.path; });
  return version;
}

}  // namespace plughost::versions
