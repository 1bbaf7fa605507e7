#include "journal.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "byte_view.h"
#include "plain_path.h"

namespace plughost::keep {

namespace {

constexpr size_t kFrame = 8;  // length and checksum

void putU32(std::string& out, uint32_t v) {
  // Low byte first whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
}
void putU64(std::string& out, uint64_t v) {
  putU32(out, static_cast<uint32_t>(v));
  putU32(out, static_cast<uint32_t>(v >> 32));
}
void putText(std::string& out, std::string_view text) {
  putU32(out, static_cast<uint32_t>(text.size()));
  out += text;
}

// Feeding the first result into the second call gives the CRC of both parts joined, so a damaged
// length fails the check as a damaged payload does.
uint32_t checksum(std::string_view length, std::string_view payload) {
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(length.data()), static_cast<uInt>(length.size()));
  // The payload is at most kLargestRecord bytes, well within uInt.
  crc = crc32(crc, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size()));
  return static_cast<uint32_t>(crc);
}

// Reads of a payload in order, each checked against what is left.
class PayloadReader {
 public:
  explicit PayloadReader(std::string_view bytes)
      : view_(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) {}
  std::optional<uint32_t> u32() {
    const auto v = view_.u32(at_);
    if (v) at_ += 4;
    return v;
  }
  std::optional<uint64_t> u64() {
    // The two declarators run left to right, so the low half is read first, as putU64 wrote it.
    const auto lo = u32(), hi = u32();
    if (!lo || !hi) return std::nullopt;
    return (static_cast<uint64_t>(*hi) << 32) | *lo;
  }
  std::optional<std::string> text() {
    const auto n = u32();
    const uint8_t* bytes = n ? view_.at(at_, *n) : nullptr;
    if (bytes == nullptr) return std::nullopt;
    at_ += *n;
    return std::string(reinterpret_cast<const char*>(bytes), *n);
  }
  std::optional<uint8_t> u8() {
    const auto v = view_.u8(at_);
    if (v) ++at_;
    return v;
  }
  bool atEnd() const { return at_ == view_.size(); }

 private:
  ByteView view_;
  uint64_t at_ = 0;
};

bool knownKind(uint8_t kind) {
  return kind >= static_cast<uint8_t>(RecordKind::Run) && kind <= static_cast<uint8_t>(RecordKind::Adopted);
}

}  // namespace

std::string encodeRecord(const JournalRecord& record) {
  std::string payload;
  payload += static_cast<char>(record.kind);
  putText(payload, record.path);
  putU64(payload, record.file.identity.volume);
  putU64(payload, record.file.identity.high);
  putU64(payload, record.file.identity.low);
  putU64(payload, record.file.size);
  // The cast keeps the bits, so a time before the epoch comes back negative from decodePayload.
  putU64(payload, static_cast<uint64_t>(record.file.modified));
  putText(payload, record.body);
  std::string out;
  // With path "a/b" and an empty body the payload is 1 + 7 + 40 + 4 = 52 bytes, and the record 60
  // with its frame.
  putU32(out, static_cast<uint32_t>(payload.size()));
  // At this point out holds just the 4 length bytes, which the checksum covers.
  putU32(out, checksum(std::string_view(out).substr(0, 4), payload));
  return out + payload;
}

bool decodePayload(std::string_view payload, JournalRecord& record) {
  PayloadReader in(payload);
  const auto kind = in.u8();
  auto path = in.text();
  const auto volume = in.u64(), high = in.u64(), low = in.u64(), size = in.u64(), modified = in.u64();
  auto body = in.text();
  // Checking modified covers the four numbers before it: once fewer than 8 bytes are left for one,
  // the later ones fail as well. Bytes left over after the body also refuse the payload.
  if (!kind || !knownKind(*kind) || !path || !modified || !body || !in.atEnd()) return false;
  // Nothing is stored before the whole payload has passed, so a false return leaves record
  // untouched.
  record.kind = static_cast<RecordKind>(*kind);
  record.path = std::move(*path);
  record.file = {{*volume, *high, *low}, *size, static_cast<int64_t>(*modified)};
  record.body = std::move(*body);
  return true;
}

namespace {

// The smallest payload: kind, an empty path, the facts, an empty body.
constexpr size_t kSmallestPayload = 1 + 4 + 5 * 8 + 4;

// The whole record at offset of bytes, its payload's length in length; false
// where the bytes there are not one.
bool recordAt(std::string_view bytes, size_t offset, JournalRecord& record, uint32_t& length) {
  const ByteView view(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  const auto size = view.u32(offset), stored = view.u32(offset + 4);
  if (!size || !stored || *size > kLargestRecord || !view.has(offset + kFrame, *size)) return false;
  length = *size;
  const std::string_view payload = bytes.substr(offset + kFrame, length);
  return checksum(bytes.substr(offset, 4), payload) == *stored && decodePayload(payload, record);
}

// The payload's length when the bytes at offset have a record's shape: a
// length that fits, a known kind, and a path and a body whose lengths add
// up to it. Checked before the checksum, which is then computed at few offsets.
std::optional<uint32_t> recordShape(std::string_view bytes, size_t offset) {
  const ByteView view(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  const auto length = view.u32(offset);
  if (!length || *length < kSmallestPayload || *length > kLargestRecord || !view.has(offset + kFrame, *length))
    return std::nullopt;
  const size_t payload = offset + kFrame;
  const auto kind = view.u8(payload);
  const auto pathLength = view.u32(payload + 1);
  if (!kind || !knownKind(*kind) || !pathLength || *pathLength > *length - kSmallestPayload) return std::nullopt;
  const auto bodyLength = view.u32(payload + 1 + 4 + *pathLength + 5 * 8);
  if (!bodyLength || uint64_t{*pathLength} + *bodyLength + kSmallestPayload != *length) return std::nullopt;
  return length;
}

// The offset of the next whole record after bytes that are not one, found
// byte by byte; none when there is none, or when the checksums tried would
// pass budget bytes (a hostile file of record-shaped bytes at every offset
// would otherwise cost the square of its size). No record can be found
// inside another's text by mistake: a length below 16 MiB has a zero high
// byte, which no path or JSON body a run writes holds.
std::optional<size_t> nextRecord(std::string_view bytes, size_t from, uint64_t& budget) {
  JournalRecord record;
  for (size_t at = from; at + kFrame <= bytes.size(); ++at) {
    const std::optional<uint32_t> shape = recordShape(bytes, at);
    if (!shape) continue;
    if (*shape > budget) return std::nullopt;
    budget -= *shape;
    uint32_t length = 0;
    if (recordAt(bytes, at, record, length)) return at;
  }
  return std::nullopt;
}

// The whole file, read from its start.
std::error_code readWhole(std::FILE* file, std::string& bytes) {
  bytes.clear();
  char chunk[1 << 16];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, got);
  return std::ferror(file) ? std::make_error_code(std::errc::io_error) : std::error_code();
}

}  // namespace

std::error_code replayJournal(std::FILE* file, Replay& replay) {
  replay = {};
  std::rewind(file);
  std::string bytes;
  if (const std::error_code ec = readWhole(file, bytes)) return ec;
  const size_t head = std::min(bytes.size(), kJournalHead.size());
  if (std::memcmp(bytes.data(), kJournalHead.data(), head) != 0)
    return std::make_error_code(std::errc::illegal_byte_sequence);
  if (head < kJournalHead.size()) {
    replay.tornBytes = head;  // the head itself was cut short: nothing was recorded
    return {};
  }
  replay.validBytes = kJournalHead.size();
  // Bytes that are not a record (a damaged sector, a flipped bit) cost only
  // the records they cover: the replay goes on at the next whole record.
  uint64_t budget = 4 * uint64_t{bytes.size()} + (64u << 20);
  for (size_t at = kJournalHead.size(); at < bytes.size();) {
    JournalRecord record;
    uint32_t length = 0;
    if (recordAt(bytes, at, record, length)) {
      replay.records.push_back(std::move(record));
      replay.skippedBytes += at - replay.validBytes;
      at += kFrame + length;
      replay.validBytes = at;
      continue;
    }
    const std::optional<size_t> next = nextRecord(bytes, at + 1, budget);
    if (!next) break;
    at = *next;
  }
  // Whatever lies past the last whole record is torn (a record cut short by a crash).
  replay.tornBytes = bytes.size() - replay.validBytes;
  return {};
}

std::error_code replayJournal(const ConfinedTree& tree, std::string_view path, Replay& replay) {
  replay = {};
  std::error_code ec;
  FileStream file = tree.openRead(path, ec);
  // replay was reset above, so a missing journal gives an empty one and no error.
  if (!file) return ec == std::errc::no_such_file_or_directory ? std::error_code() : ec;
  return replayJournal(file.get(), replay);
}

bool cutShortByCrash(const FileFacts& recorded, const FileFacts& now) {
  return now.identity == recorded.identity && now.size < recorded.size && now.modified <= recorded.modified;
}

std::vector<FileStillOurs> filesStillOurs(const ConfinedTree& tree, const std::vector<JournalRecord>& records,
                                          RecordKind kind) {
  // Every Placed record since the path's last Removed one counts: a run killed
  // between a record and its move leaves the file of an earlier record there.
  std::map<std::string_view, std::vector<const JournalRecord*>> placed;
  for (const JournalRecord& r : records) {
    if (r.kind == kind) placed[r.path].push_back(&r);
    if (r.kind == RecordKind::Removed) placed[r.path].clear();
  }
  std::vector<FileStillOurs> ours;
  for (const auto& [path, candidates] : placed) {
    if (candidates.empty() || !isPlainPath(path)) continue;
    const std::optional<FileFacts> now = tree.facts(path);
    if (!now) continue;
    for (auto r = candidates.rbegin(); r != candidates.rend(); ++r)
      if ((*r)->file == *now || cutShortByCrash((*r)->file, *now)) {
        ours.push_back({**r, *now});
        break;
      }
  }
  return ours;
}

}  // namespace plughost::keep
