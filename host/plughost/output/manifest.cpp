/*
 * Turns the record of an output folder into JSON text and reads it back, whole or one source or
 * output at a time. Writing goes from the inside out: outputs and failures become text, sources
 * gather them in lists, and the manifest joins source texts made beforehand with its own header.
 * Reading parses the text to a value tree, then readers for the header, sources, outputs and
 * failures fill the structs. A name or value those readers can't accept is thrown as Unreadable,
 * which the public parse functions catch and turn into false, so it does not reach their callers.
 * Writers and readers must agree on field names and on what a left-out field means.
 */
#include "manifest.h"

#include <cctype>
#include <cstdio>

#include "json.h"
#include "json_value.h"
#include "text_util.h"

namespace plughost {

namespace {

// Width, height and colour type are a picture's: the files that are no picture leave them out.
bool isPicture(OutputRole role) {
  return role != OutputRole::Member && role != OutputRole::Gallery && role != OutputRole::Atlas &&
         role != OutputRole::Palette;
}

}  // namespace

std::string outputJson(const OutputRecord& o) {
  json::Object obj;
  obj.add("role", roleName(o.role));
  if (o.path.empty())
    obj.raw("path", "null");
  else
    obj.add("path", o.path);
  // An index of -1 means no member, and is shown by leaving both fields out; outputOf then reads
  // the missing index as -1 again. The frame number below works the same way, while frame 0 and
  // member 0 are real and are written.
  if (o.memberIndex >= 0) obj.add("memberIndex", o.memberIndex).add("member", o.member);
  if (o.frame >= 0) obj.add("frame", o.frame).add("frameCount", o.frameCount);
  if (isPicture(o.role)) obj.add("width", o.width).add("height", o.height).add("colourType", o.colourType);
  if (!o.palette.empty()) obj.add("palette", o.palette);
  if (!o.plugin.empty()) obj.add("plugin", o.plugin);
  obj.add("bytes", o.bytes);
  if (!o.hash.empty()) obj.add("hash", o.hash);
  // Written only when true: outputOf takes a missing field as false.
  if (o.edited) obj.add("edited", true);
  return obj.str();
}

// settingsFromKey takes this text apart by its tags, so their spelling and order must change in
// both places. Level 1, pattern "a", not opaque and key colour 0x00FF00 give
// "png-level=1;match=a;opaque=0;key-colour=00ff00"; without a key colour the text ends at the last
// "=".
std::string PictureSettings::key() const {
  char colour[8] = "";
  // The mask keeps the number to six hex digits, which with the ending zero take 7 of the 8 bytes.
  if (keyColour) std::snprintf(colour, sizeof colour, "%06x", static_cast<unsigned>(*keyColour & 0xFFFFFF));
  return "png-level=" + std::to_string(pngLevel) + ";match=" + match + ";opaque=" + (opaque ? "1" : "0") +
         ";key-colour=" + colour;
}

// The settings may be partly filled when this gives false, since a bad colour is found after the
// other fields are set; use them only on true.
bool settingsFromKey(const std::string& key, PictureSettings& s) {
  const std::string head = "png-level=", matchTag = ";match=", opaqueTag = ";opaque=", colourTag = ";key-colour=";
  // The last colour tag is sought first, then the last opaque tag before it. In
  // "png-level=1;match=x;opaque=1;opaque=0;key-colour=" this finds "opaque=0", and the pattern
  // comes out as "x;opaque=1".
  const size_t colour = key.rfind(colourTag);
  const size_t opaque = colour == std::string::npos ? colour : key.rfind(opaqueTag, colour);
  // The first match tag is the real one, as only the level stands before it. It must also lie
  // before the opaque tag, or the length taken for the pattern below would wrap round.
  const size_t match = key.find(matchTag);
  if (!key.starts_with(head) || opaque == std::string::npos || match == std::string::npos || match > opaque)
    return false;
  const std::string level = key.substr(head.size(), match - head.size());
  const std::string opaqueValue = key.substr(opaque + opaqueTag.size(), colour - opaque - opaqueTag.size());
  const std::string colourValue = key.substr(colour + colourTag.size());
  // Just one digit passes, so the level is 0 to 9. The cast is needed because isdigit is undefined
  // for a negative char.
  if (level.empty() || level.size() > 1 || !std::isdigit(static_cast<unsigned char>(level[0])) ||
      (opaqueValue != "0" && opaqueValue != "1"))
    return false;
  s.pngLevel = level[0] - '0';
  s.match = key.substr(match + matchTag.size(), opaque - match - matchTag.size());
  s.opaque = opaqueValue == "1";
  s.keyColour.reset();
  if (!colourValue.empty()) {
    if (colourValue.size() != 6 || colourValue.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return false;
    // Six hex digits were checked above, so stoul can neither throw nor exceed 0xFFFFFF.
    s.keyColour = static_cast<uint32_t>(std::stoul(colourValue, nullptr, 16));
  }
  return true;
}

namespace {

// The source's place and display name are not written: the failure is listed under its source, and
// failureOf leaves both at their defaults.
std::string failureJson(const FailureRecord& f) {
  json::Object obj;
  if (f.memberIndex >= 0) obj.add("memberIndex", f.memberIndex).add("member", f.member);
  if (f.frame >= 0) obj.add("frame", f.frame);
  obj.add("plugin", f.plugin).add("call", f.call).add("code", failureCodeName(f.code)).add("reason", f.reason);
  return obj.str();
}

// Puts each item on its own line: items a and b with a two-space indent give "[", a line with a
// and a comma, then a line with b and "]".
template <class T, class F>
std::string list(const std::vector<T>& items, F one, const char* indent) {
  if (items.empty()) return "[]";
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ",\n" : "\n") + std::string(indent) + one(items[i]);
  return out + "]";
}

// The readers below throw this where a manifest names what this version does not know.
struct Unreadable {
  // Becomes parseManifest's error text; parseSource and parseOutput drop it.
  std::string why;
};

// Designated initialisers must follow the order in which the struct declares its members, so a new
// field goes in at its declared place, here and in the readers below.
OutputRecord outputOf(const json::Value& o) {
  const std::optional<OutputRole> role = roleNamed(o.string("role"));
  if (!role) throw Unreadable{"a manifest with an output of role '" + o.string("role") + "'"};
  return {.path = o.string("path"),
          .role = *role,
          .memberIndex = o.integer("memberIndex", -1),
          .member = o.string("member"),
          .frame = static_cast<int32_t>(o.integer("frame", -1)),
          .frameCount = static_cast<int32_t>(o.integer("frameCount")),
          .width = static_cast<int32_t>(o.integer("width")),
          .height = static_cast<int32_t>(o.integer("height")),
          .colourType = static_cast<int32_t>(o.integer("colourType")),
          .palette = o.string("palette"),
          .plugin = o.string("plugin"),
          .bytes = o.unsignedInteger("bytes"),
          .hash = o.string("hash"),
          .edited = o.find("edited") != nullptr && o.find("edited")->boolean};
}

FailureRecord failureOf(const json::Value& f) {
  return {.memberIndex = f.integer("memberIndex", -1),
          .member = f.string("member"),
          .frame = static_cast<int32_t>(f.integer("frame", -1)),
          .plugin = f.string("plugin"),
          .call = f.string("call"),
          .code = failureCodeNamed(f.string("code")),
          .reason = f.string("reason")};
}

// The items of a list member of v (none when it has none), each read by one.
template <class T, class F>
std::vector<T> listOf(const json::Value& v, const char* name, F one) {
  std::vector<T> out;
  if (const json::Value* items = v.find(name))
    for (const json::Value& item : items->items) out.push_back(one(item));
  return out;
}

// One output with an unknown role makes the whole source unreadable, and through manifestOf the
// whole manifest. Entries without a path are kept in the outputs, since they stand for empty
// frames.
SourceRecord sourceOf(const json::Value& v) {
  const std::optional<SourceKind> kind = sourceKindNamed(v.string("kind"));
  if (!kind) throw Unreadable{"a manifest with a source of kind '" + v.string("kind") + "'"};
  const json::Value* complete = v.find("complete");
  return {.path = v.string("path"),
          .display = v.string("display"),
          .size = v.unsignedInteger("size"),
          .modified = v.integer("modified"),
          .kind = *kind,
          .plugin = v.string("plugin"),
          .stem = v.string("stem"),
          .below = v.string("below"),
          .inputRoot = v.string("inputRoot"),
          .complete = complete != nullptr && complete->boolean,
          .extras = v.string("extras"),
          .hash = v.string("hash"),
          .members = v.unsignedInteger("members"),
          .notImages = v.unsignedInteger("notImages"),
          .filtered = v.unsignedInteger("filtered"),
          .outputs = listOf<OutputRecord>(v, "outputs", outputOf),
          .failures = listOf<FailureRecord>(v, "failures", failureOf)};
}

std::string picturesJson(const PictureSettings& p) {
  json::Object obj;
  obj.add("pngLevel", p.pngLevel).add("match", p.match).add("opaque", p.opaque);
  if (p.keyColour) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "%06x", static_cast<unsigned>(*p.keyColour & 0xFFFFFF));
    obj.add("keyColour", colour);
  } else {
    obj.raw("keyColour", "null");
  }
  return obj.str();
}

// None when the field is missing or no object, as when manifestJson left it out; a bad value
// inside an object throws instead.
std::optional<PictureSettings> picturesOf(const json::Value* v) {
  if (v == nullptr || v->type != json::Value::Type::Object) return std::nullopt;
  PictureSettings p;
  // A missing level reads as -1, which the range check at the end refuses rather than taking a
  // default.
  p.pngLevel = static_cast<int>(v->integer("pngLevel", -1));
  p.match = v->string("match");
  const json::Value* opaque = v->find("opaque");
  p.opaque = opaque != nullptr && opaque->boolean;
  const std::string colour = v->string("keyColour");
  if (!colour.empty()) {
    // Lower case alone is accepted, as picturesJson writes it with %06x.
    if (colour.size() != 6 || colour.find_first_not_of("0123456789abcdef") != std::string::npos)
      throw Unreadable{"a manifest whose key colour is not six hex digits"};
    p.keyColour = static_cast<uint32_t>(std::stoul(colour, nullptr, 16));
  }
  if (p.pngLevel < 0 || p.pngLevel > 9) throw Unreadable{"a manifest with a PNG level out of range"};
  return p;
}

// The header fields, the run's files and the sources of a manifest of our version.
Manifest manifestOf(const json::Value& root) {
  Manifest m{.plughost = root.string("plughost"),
             .command = commandNamed(root.string("command")),
             .settings = root.string("settings"),
             .pictures = picturesOf(root.find("pictures")),
             .gallery = root.string("gallery")};
  // The path is tested before the entry is read, so an entry without one is skipped even if its
  // role is unknown. The same holds for sources.
  if (const json::Value* files = root.find("files"))
    for (const json::Value& f : files->items)
      if (!f.string("path").empty()) m.files.push_back(outputOf(f));
  // Relies on parseManifest having checked that the sources are there and are an array.
  for (const json::Value& v : root.find("sources")->items)
    if (!v.string("path").empty()) m.sources.push_back(sourceOf(v));
  return m;
}

}  // namespace

std::string memberLabel(int64_t index, const std::string& name) {
  if (index < 0) return {};
  return name.empty() ? "#" + std::to_string(index) : printable(name);
}

// The same text serves in the manifest and as the body of a journal's Source record, so a change
// here alters both.
std::string sourceJson(const SourceRecord& s) {
  json::Object obj;
  obj.add("path", s.path)
      .add("display", s.display)
      .add("size", s.size)
      .add("modified", s.modified)
      .add("kind", sourceKindName(s.kind))
      .add("plugin", s.plugin)
      .add("stem", s.stem)
      .add("below", s.below)
      .add("inputRoot", s.inputRoot)
      .add("complete", s.complete);
  if (!s.extras.empty()) obj.add("extras", s.extras);
  if (!s.hash.empty()) obj.add("hash", s.hash);
  if (s.kind == SourceKind::Archive)
    obj.add("members", s.members).add("notImages", s.notImages).add("filtered", s.filtered);
  obj.raw("outputs", list(s.outputs, outputJson, "  "));
  obj.raw("failures", list(s.failures, failureJson, "  "));
  return obj.str();
}

// The sources come from the second argument alone; m.sources is not looked at. With none the text
// ends in an empty array, which parseManifest still accepts, so a header can stand by itself.
std::string manifestJson(const Manifest& m, const std::vector<std::string>& sources) {
  const std::string_view command = m.command ? commandName(*m.command) : "";
  std::string out = "{\"manifest\":\"plughost\",\"version\":" + std::to_string(kManifestVersion) +
                    ",\"plughost\":" + json::quote(m.plughost) + ",\"command\":" + json::quote(command) +
                    ",\"settings\":" + json::quote(m.settings) +
                    (m.pictures ? ",\"pictures\":" + picturesJson(*m.pictures) : std::string()) +
                    ",\"gallery\":" + json::quote(m.gallery) + ",\n\"files\":" + list(m.files, outputJson, "  ") +
                    ",\n\"sources\":[";
  size_t size = out.size();
  // Two bytes allow for the comma and line break before each source, and the 4 below cover the
  // closing "]}" and line break.
  for (const std::string& s : sources) size += s.size() + 2;
  out.reserve(size + 4);
  for (size_t i = 0; i < sources.size(); ++i) {
    out += i ? ",\n" : "\n";
    out += sources[i];
  }
  return out + "]}\n";
}

// On failure m keeps its old value, because a throw comes before the assignment; error is set only
// on failure.
bool parseManifest(const std::string& text, Manifest& m, std::string& error) {
  json::Value root;
  if (!json::parse(text, root) || root.type != json::Value::Type::Object || root.string("manifest") != "plughost") {
    error = "not a plughost manifest";
    return false;
  }
  // Both versions go through the same reader; fields that version 1 lacks are read as missing.
  if (root.integer("version") != kManifestVersion && root.integer("version") != 1) {
    error = "a manifest of version " + std::to_string(root.integer("version"));
    return false;
  }
  const json::Value* sources = root.find("sources");
  if (sources == nullptr || sources->type != json::Value::Type::Array) {
    error = "a manifest without sources";
    return false;
  }
  try {
    m = manifestOf(root);
  } catch (const Unreadable& unreadable) {
    error = unreadable.why;
    return false;
  }
  return true;
}

// When the path is empty the result is false though source has already been overwritten; on the
// other failures it is left as it was.
bool parseSource(const std::string& text, SourceRecord& source) {
  json::Value root;
  if (!json::parse(text, root) || root.type != json::Value::Type::Object) return false;
  try {
    source = sourceOf(root);
  } catch (const Unreadable&) {
    return false;
  }
  return !source.path.empty();
}

// Refuses a record without a path, unlike sourceOf, which keeps one among a source's outputs.
bool parseOutput(const std::string& text, OutputRecord& output) {
  json::Value root;
  if (!json::parse(text, root) || root.type != json::Value::Type::Object) return false;
  try {
    output = outputOf(root);
  } catch (const Unreadable&) {
    return false;
  }
  return !output.path.empty();
}

}  // namespace plughost
