#include "manifest.h"

#include "json.h"
#include "json_value.h"

namespace plughost {

std::string outputJson(const OutputRecord& o) {
  json::Object obj;
  obj.add("role", o.role);
  if (o.path.empty())
    obj.raw("path", "null");
  else
    obj.add("path", o.path);
  if (o.memberIndex >= 0) obj.add("memberIndex", o.memberIndex).add("member", o.member);
  if (o.frame >= 0) obj.add("frame", o.frame).add("frameCount", o.frameCount);
  if (o.role != "member" && o.role != "gallery" && o.role != "atlas" && o.role != "palette")
    obj.add("width", o.width).add("height", o.height).add("colourType", o.colourType);
  if (!o.palette.empty()) obj.add("palette", o.palette);
  if (!o.plugin.empty()) obj.add("plugin", o.plugin);
  obj.add("bytes", o.bytes);
  return obj.str();
}

namespace {

std::string failureJson(const FailureRecord& f) {
  json::Object obj;
  if (f.memberIndex >= 0) obj.add("memberIndex", f.memberIndex).add("member", f.member);
  if (f.frame >= 0) obj.add("frame", f.frame);
  obj.add("plugin", f.plugin).add("call", f.call).add("code", f.code).add("reason", f.reason);
  return obj.str();
}

OutputRecord outputOf(const json::Value& o) {
  OutputRecord r;
  r.path = o.string("path");
  r.role = o.string("role");
  r.memberIndex = o.integer("memberIndex", -1);
  r.member = o.string("member");
  r.frame = static_cast<int32_t>(o.integer("frame", -1));
  r.frameCount = static_cast<int32_t>(o.integer("frameCount"));
  r.width = static_cast<int32_t>(o.integer("width"));
  r.height = static_cast<int32_t>(o.integer("height"));
  r.colourType = static_cast<int32_t>(o.integer("colourType"));
  r.palette = o.string("palette");
  r.plugin = o.string("plugin");
  r.bytes = o.unsignedInteger("bytes");
  return r;
}

template <class T, class F>
std::string list(const std::vector<T>& items, F one, const char* indent) {
  if (items.empty()) return "[]";
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ",\n" : "\n") + std::string(indent) + one(items[i]);
  return out + "]";
}

}  // namespace

std::string sourceJson(const SourceRecord& s) {
  json::Object obj;
  obj.add("path", s.path)
      .add("display", s.display)
      .add("size", s.size)
      .add("modified", s.modified)
      .add("kind", s.kind)
      .add("plugin", s.plugin)
      .add("stem", s.stem)
      .add("complete", s.complete);
  if (!s.extras.empty()) obj.add("extras", s.extras);
  if (s.kind == "archive") obj.add("members", s.members).add("notImages", s.notImages).add("filtered", s.filtered);
  obj.raw("outputs", list(s.outputs, outputJson, "  "));
  obj.raw("failures", list(s.failures, failureJson, "  "));
  return obj.str();
}

std::string manifestJson(const Manifest& m, const std::vector<std::string>& sources) {
  std::string out = "{\"manifest\":\"plughost\",\"version\":" + std::to_string(kManifestVersion) +
                    ",\"plughost\":" + json::quote(m.plughost) + ",\"command\":" + json::quote(m.command) +
                    ",\"settings\":" + json::quote(m.settings) + ",\"gallery\":" + json::quote(m.gallery) +
                    ",\n\"files\":" + list(m.files, outputJson, "  ") + ",\n\"sources\":[";
  size_t size = out.size();
  for (const std::string& s : sources) size += s.size() + 2;
  out.reserve(size + 4);
  for (size_t i = 0; i < sources.size(); ++i) {
    out += i ? ",\n" : "\n";
    out += sources[i];
  }
  return out + "]}\n";
}

namespace {

SourceRecord sourceOf(const json::Value& v) {
  SourceRecord s;
  s.path = v.string("path");
  s.display = v.string("display");
  s.size = v.unsignedInteger("size");
  s.modified = v.integer("modified");
  s.kind = v.string("kind");
  s.plugin = v.string("plugin");
  s.stem = v.string("stem");
  const json::Value* complete = v.find("complete");
  s.complete = complete != nullptr && complete->boolean;
  s.extras = v.string("extras");
  s.members = v.unsignedInteger("members");
  s.notImages = v.unsignedInteger("notImages");
  s.filtered = v.unsignedInteger("filtered");
  if (const json::Value* outputs = v.find("outputs"))
    for (const json::Value& o : outputs->items) s.outputs.push_back(outputOf(o));
  if (const json::Value* failures = v.find("failures"))
    for (const json::Value& f : failures->items) {
      FailureRecord r;
      r.memberIndex = f.integer("memberIndex", -1);
      r.member = f.string("member");
      r.frame = static_cast<int32_t>(f.integer("frame", -1));
      r.plugin = f.string("plugin");
      r.call = f.string("call");
      r.code = f.string("code");
      r.reason = f.string("reason");
      s.failures.push_back(std::move(r));
    }
  return s;
}

}  // namespace

bool parseManifest(const std::string& text, Manifest& m, std::string& error) {
  json::Value root;
  if (!json::parse(text, root) || root.type != json::Value::Type::Object || root.string("manifest") != "plughost") {
    error = "not a plughost manifest";
    return false;
  }
  if (root.integer("version") != kManifestVersion) {
    error = "a manifest of version " + std::to_string(root.integer("version"));
    return false;
  }
  m = Manifest{};
  m.plughost = root.string("plughost");
  m.command = root.string("command");
  m.settings = root.string("settings");
  m.gallery = root.string("gallery");
  if (const json::Value* files = root.find("files"))
    for (const json::Value& f : files->items)
      if (!f.string("path").empty()) m.files.push_back(outputOf(f));
  const json::Value* sources = root.find("sources");
  if (sources == nullptr || sources->type != json::Value::Type::Array) {
    error = "a manifest without sources";
    return false;
  }
  for (const json::Value& v : sources->items) {
    SourceRecord s = sourceOf(v);
    if (!s.path.empty()) m.sources.push_back(std::move(s));
  }
  return true;
}

bool parseSource(const std::string& text, SourceRecord& source) {
  json::Value root;
  if (!json::parse(text, root) || root.type != json::Value::Type::Object) return false;
  source = sourceOf(root);
  return !source.path.empty();
}

bool parseOutput(const std::string& text, OutputRecord& output) {
  json::Value root;
  if (!json::parse(text, root) || root.type != json::Value::Type::Object) return false;
  output = outputOf(root);
  return !output.path.empty();
}

}  // namespace plughost
