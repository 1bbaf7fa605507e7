/*
 * Turns journal records into checksummed bytes and back, replays a journal up to the first record
 * that does not hold, and picks the placed files that are still at their paths. encodeRecord and
 * decodePayload must agree field for field and in order. Replay checks a record's length and
 * checksum before its payload is decoded, and counts the bytes that held, so that a writer knows
 * where to cut.
 */
#include "journal.h"

#include <zlib.h>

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

// A kind added after Source must move the upper bound too, or replay would end at the first record
// of it.
bool knownKind(uint8_t kind) {
  return kind >= static_cast<uint8_t>(RecordKind::Run) && kind <= static_cast<uint8_t>(RecordKind::Source);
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

// The next whole record; false at the end of the file or at bytes that are not one.
bool readRecord(std::FILE* file, std::string& payload, JournalRecord& record) {
  char frame[kFrame];
  if (std::fread(frame, 1, kFrame, file) != kFrame) return false;
  const ByteView view(reinterpret_cast<const uint8_t*>(frame), kFrame);
  const uint32_t length = *view.u32(0), stored = *view.u32(4);
  // Checked before the resize: a damaged length could otherwise ask for nearly 4 GiB.
  if (length > kLargestRecord) return false;
  payload.resize(length);
  if (std::fread(payload.data(), 1, length, file) != length) return false;
  return checksum(std::string_view(frame, 4), payload) == stored && decodePayload(payload, record);
}

// Counted by reading and not by ftell, whose long has 32 bits on Windows.
uint64_t bytesLeft(std::FILE* file) {
  uint64_t count = 0;
  char chunk[4096];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) count += got;
  return count;
}

}  // namespace

std::error_code replayJournal(std::FILE* file, Replay& replay) {
  replay = {};
  std::rewind(file);
  char head[kJournalHead.size()];
  const size_t got = std::fread(head, 1, kJournalHead.size(), file);
  // Just the bytes that were read are compared: an empty file passes with 0 torn bytes, a file of
  // "PHJ" passes with 3, and "PHX" is an error.
  if (std::memcmp(head, kJournalHead.data(), got) != 0) return std::make_error_code(std::errc::illegal_byte_sequence);
  if (got < kJournalHead.size()) {
    replay.tornBytes = got;  // the head itself was cut short: nothing was recorded
    return {};
  }
  replay.validBytes = kJournalHead.size();
  std::string payload;
  for (JournalRecord record; readRecord(file, payload, record); record = {}) {
    replay.records.push_back(std::move(record));
    // payload still holds the bytes of the record just read, so its size is that record's.
    replay.validBytes += kFrame + payload.size();
  }
  // Whatever lies past the last whole record is torn: the file's size tells how much.
  std::clearerr(file);
  // The failed read may have stopped in the middle of a record, so the count starts over from the
  // first byte.
  if (std::fseek(file, 0, SEEK_SET) != 0) return {errno, std::generic_category()};
  const uint64_t total = bytesLeft(file);
  if (std::ferror(file)) return std::make_error_code(std::errc::io_error);
  // A head of 8, one record of 60 and 10 stray bytes: 78 - 68 = 10 torn.
  replay.tornBytes = total - replay.validBytes;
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

std::vector<JournalRecord> filesStillOurs(const ConfinedTree& tree, const std::vector<JournalRecord>& records) {
  // Every Placed record since the path's last Removed one counts: a run killed
  // between a record and its move leaves the file of an earlier record there.
  std::map<std::string_view, std::vector<const JournalRecord*>> placed;
  for (const JournalRecord& r : records) {
    if (r.kind == RecordKind::Placed) placed[r.path].push_back(&r);
    // Clearing leaves the path in the map with no candidates, which the loop below passes over.
    if (r.kind == RecordKind::Removed) placed[r.path].clear();
  }
  std::vector<JournalRecord> ours;
  for (const auto& [path, candidates] : placed) {
    if (candidates.empty() || !isPlainPath(path)) continue;
    const std::optional<FileFacts> now = tree.facts(path);
    if (!now) continue;
    // Newest first, stopping at the first match, so a path gives at most one record. The result
    // follows the map's order of paths, not the journal's.
    for (auto r = candidates.rbegin(); r != candidates.rend(); ++r)
      if ((*r)->file == *now) {
        ours.push_back(**r);
        break;
      }
  }
  return ours;
}

}  // namespace plughost::keep
