// Hashing is a walk (collectSources) -> each file's bytes hashed on the
// workers. Decoding a source is: offered to the plugins -> a picture's frames
// fetched and hashed, or an archive's members listed, fetched within their
// bound and each offered like a file -> what no plugin took is told apart as
// no image or unreadable, by the rule convert counts them by.
#include "version_scan.h"

#include <fstream>
#include <map>

#include "archive_sizes.h"
#include "errors.h"
#include "family_calls.h"
#include "formats.h"
#include "host_text.h"
#include "offer.h"
#include "paths.h"
#include "safe_name.h"
#include "sources.h"
#include "worker_pool.h"
#include "xxh64.h"

namespace plughost::versions {

namespace fs = std::filesystem;

bool isPlughostOwn(const std::string& path) {
  if (path == "manifest.json") return true;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    const std::string_view part =
        std::string_view(path).substr(start, slash == std::string::npos ? path.npos : slash - start);
    if (part.starts_with(".plughost")) return true;
    if (slash == std::string::npos) return false;
    start = slash + 1;
  }
}

namespace {

constexpr size_t kChunk = size_t{1} << 20;

// Feeds the file's bytes to hash; false with a reason when it cannot be read.
bool hashFile(const fs::path& file, Xxh64& hash, std::vector<char>& buffer, std::string& error) {
  std::ifstream in(osPath(file), std::ios::binary);
  if (!in) {
    error = "cannot be opened";
    return false;
  }
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize got = in.gcount();
    if (got > 0) hash.update(buffer.data(), static_cast<size_t>(got));
  }
  if (in.bad()) {
    error = "a read failed";
    return false;
  }
  return true;
}

// The bytes' hash and size of a source: a TEX index with its data files, by
// their names, as they make one archive.
void hashSource(const Source& source, Entry& entry) {
  std::vector<char> buffer(kChunk);
  Xxh64 hash;
  std::string error;
  bool ok = hashFile(source.path, hash, buffer, error);
  entry.bytes = source.size;
  for (const fs::path& data : formats::texDataFiles(source.path)) {
    if (!ok) break;
    const std::string name = pathText(data.filename());
    hash.update(name.data(), name.size() + 1);
    ok = hashFile(data, hash, buffer, error);
    std::error_code ec;
    entry.bytes += fs::file_size(osPath(data), ec);
  }
  entry.hash = ok ? hash.digest() : 0;
  if (!ok) {
    entry.kind = EntryKind::Unreadable;
    entry.reason = error;
  }
}

}  // namespace

VersionRecord hashVersion(const fs::path& input, unsigned jobs, std::vector<std::string>& warnings,
                          const fs::path& leaveOut) {
  SourceList list = collectSources({input}, leaveOut, jobs);
  warnings.insert(warnings.end(), list.warnings.begin(), list.warnings.end());
  VersionRecord version;
  version.label = pathText(input);
  std::vector<const Source*> kept;
  for (const Source& s : list.sources)
    if (!s.texData && !isPlughostOwn(s.below)) kept.push_back(&s);
  version.sources.resize(kept.size());
  forEachIndex(kept.size(), jobs, [&](size_t i) {
    const Source& s = *kept[i];
    SourceRecord& r = version.sources[i];
    r.entry.path = s.below;
    r.file = s.path;
    if (!s.problem.empty()) {
      r.entry.kind = EntryKind::Unreadable;
      r.entry.reason = "it is " + s.problem + "; only regular files are read";
      r.decoded = true;
      return;
    }
    hashSource(s, r.entry);
    r.decoded = r.entry.kind == EntryKind::Unreadable;
  });
  std::sort(version.sources.begin(), version.sources.end(),
            [](const SourceRecord& a, const SourceRecord& b) { return a.entry.path < b.entry.path; });
  return version;
}

namespace {

// The frame as red, green, blue, alpha (an indexed one through its palette,
// opaque), and its record with the hashes.
FrameRecord recordFrame(const Frame& frame, FrameColours* keep) {
  const PixelView& v = frame.view;
  FrameRecord r;
  r.width = v.width;
  r.height = v.height;
  r.type = v.type;
  const size_t pixels = size_t{v.width} * v.height;
  std::vector<uint8_t> rgba(pixels * 4);
  const int step = bytesPerPixel(v.type);
  for (size_t p = 0; p < pixels; ++p) {
    uint8_t* out = &rgba[4 * p];
    const uint8_t* in = v.pixels + p * static_cast<size_t>(step);
    if (v.type == ColourType::Indexed) {
      const uint8_t* entry = v.palette + 4 * size_t{*in};
      out[0] = entry[1], out[1] = entry[2], out[2] = entry[3], out[3] = 255;
    } else {
      out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = step == 4 ? in[3] : 255;
    }
  }
  r.colours = xxh64(rgba);
  if (v.type == ColourType::Indexed) {
    r.indices = xxh64({v.pixels, pixels});
    PaletteColours colours;
    for (size_t i = 0; i < 256; ++i)
      for (size_t c = 0; c < 3; ++c) colours[3 * i + c] = v.palette[4 * i + 1 + c];
    r.palette = colours;
  }
  if (keep) {
    *keep = {v.width, v.height, std::move(rgba), v.type, {}, {}};
    if (v.type == ColourType::Indexed) {
      keep->indices.assign(v.pixels, v.pixels + pixels);
      keep->palette.assign(v.palette, v.palette + 1024);
    }
  }
  return r;
}

// Every frame of an open picture; the entry is unreadable when one cannot be had.
void readFrames(const OpenHandle& image, Entry& entry, std::vector<FrameColours>* keep) {
  entry.kind = EntryKind::Picture;
  entry.plugin = image.owner().name;
  ImageSummary summary;
  CallError error;
  if (!imageSummary(image, summary, error)) {
    entry.kind = EntryKind::Unreadable;
    entry.reason = entry.plugin + " GetImageInfo " + failureCodeName(error.code);
    return;
  }
  for (int32_t f = 0; f < summary.count; ++f) {
    Frame frame;
    if (!fetchFrame(image, f, frame, error)) {
      const std::string words = formats::codeWords("GetImage", error.code, entry.plugin);
      entry.kind = EntryKind::Unreadable;
      entry.reason = "frame " + std::to_string(f) + ": " + entry.plugin + " GetImage " + failureCodeName(error.code) +
                     (words.empty() ? "" : ": " + words);
      entry.frames.clear();
      if (keep) keep->clear();
      return;
    }
    FrameColours colours;
    entry.frames.push_back(recordFrame(frame, keep ? &colours : nullptr));
    if (keep) keep->push_back(std::move(colours));
  }
}

// What no plugin took (an offer not Taken): no image, or unreadable with the
// first claimer's reason.
void refused(const formats::Offer& offer, Entry& entry) {
  entry.kind = EntryKind::Unreadable;
  switch (offer.outcome) {
    case formats::OfferOutcome::Taken:
    case formats::OfferOutcome::NotImage: entry.kind = EntryKind::NotImage; return;
    case formats::OfferOutcome::Unreadable: entry.reason = "cannot be read: " + offer.ioError; return;
    case formats::OfferOutcome::TooLong:
      entry.reason = "its path has " + std::to_string(offer.pathUnits) + " units, more than the " +
                     std::to_string(kMaxPluginPathUnits) + " a plugin can take";
      return;
    case formats::OfferOutcome::Refused: break;
  }
  entry.plugin = offer.refuser().name;
  const std::string words = formats::codeWords("Open", offer.code(), entry.plugin);
  entry.reason = entry.plugin + " Open " + failureCodeName(offer.code()) + (words.empty() ? "" : ": " + words);
}

void unreadableMember(Entry& member, const std::string& plugin, const std::string& call, FailureCode code,
                      const std::string& detail) {
  member.kind = EntryKind::Unreadable;
  member.reason = plugin + " " + call + " " + failureCodeName(code) + (detail.empty() ? "" : ": " + detail);
}

// One member: fetched within the archive's bound, hashed, offered from memory.
void readMember(const PluginSet& plugins, const OpenHandle& archive, const SourceRecord& source, const MemberInfo& m,
                uint64_t bound, const std::function<MemberChoice(const Entry&)>& choose, Entry& member,
                std::vector<FrameColours>& keep) {
  const std::string& plugin = archive.owner().name;
  member.path = source.entry.path + "/" + m.name;
  member.bytes = m.size;
  if (const formats::SizeCheck size = formats::checkListedSize(m.size, bound); size.fault != formats::SizeFault::None)
    return unreadableMember(member, plugin, "GetFileList", formats::sizeFaultCode(size.fault), size.detail);
  HostBlock block;
  CallError error;
  if (!fetchMember(archive, m.index, block, error))
    return unreadableMember(member, plugin, "GetFile", error.code, formats::codeWords("GetFile", error.code, plugin));
  if (const formats::SizeCheck size = formats::checkHandedSize(block.size(), bound);
      size.fault != formats::SizeFault::None)
    return unreadableMember(member, plugin, "GetFile", formats::sizeFaultCode(size.fault), size.detail);
  member.bytes = block.size();
  member.hash = xxh64(block.bytes());
  const MemberChoice choice = choose(member);
  if (!choice.decode) return;
  const std::u16string path = offerPath(pluginPath(fs::absolute(source.file)), safeRelativePath(m.name));
  formats::Offer offer = formats::offerContentTo(plugins.plugins(), path, m.name, block.bytes());
  if (offer.outcome != formats::OfferOutcome::Taken) return refused(offer, member);
  // An archive inside an archive is not entered: its bytes are compared.
  if (offer.handle.plugin().family() != PluginFamily::Image) {
    member.kind = EntryKind::NotImage;
    return;
  }
  readFrames(offer.handle, member, choice.keepColours ? &keep : nullptr);
}

void readArchive(const PluginSet& plugins, const OpenHandle& archive, DecodedSource& out, bool keepColours,
                 const MemberPlan& plan) {
  SourceRecord& r = out.record;
  r.entry.kind = EntryKind::Archive;
  r.entry.plugin = archive.owner().name;
  std::vector<MemberInfo> members;
  CallError error;
  if (!listMembers(archive, members, error)) {
    r.entry.kind = EntryKind::Unreadable;
    r.entry.reason = r.entry.plugin + " GetFileList " + failureCodeName(error.code);
    return;
  }
  const uint64_t bound = archiveBound(r.file);
  r.members.resize(members.size());
  out.colours.resize(1 + members.size());
  std::map<std::string, size_t> seen;
  for (size_t i = 0; i < members.size(); ++i) {
    const std::string name = r.entry.path + "/" + members[i].name;
    const std::string key = name + '\0' + std::to_string(seen[name]++);
    const auto choose = [&](const Entry& hashed) { return plan ? plan(key, hashed) : MemberChoice{true, keepColours}; };
    readMember(plugins, archive, r, members[i], bound, choose, r.members[i], out.colours[1 + i]);
  }
}

}  // namespace

DecodedSource decodeSource(const PluginSet& plugins, const SourceRecord& hashed, bool keepColours,
                           const MemberPlan& plan) {
  DecodedSource out;
  out.record = hashed;
  out.record.decoded = true;
  out.colours.resize(1);
  Entry& entry = out.record.entry;
  if (entry.kind == EntryKind::Unreadable) return out;
  formats::Offer offer = formats::offerFileTo(plugins.plugins(), hashed.file);
  if (offer.outcome != formats::OfferOutcome::Taken) {
    refused(offer, entry);
    return out;
  }
  if (offer.handle.plugin().family() != PluginFamily::Image)
    readArchive(plugins, offer.handle, out, keepColours, plan);
  else
    readFrames(offer.handle, entry, keepColours ? &out.colours[0] : nullptr);
  return out;
}

}  // namespace plughost::versions
