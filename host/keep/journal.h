// The journal of an output folder: an append-only file of what the runs into
// it did, so that after a run was killed, ran out of memory or of disk, or
// the machine lost power, the next run knows every file it wrote.
//
// A file's record is appended before the file is moved into place, carrying
// the identity the file keeps when it is linked or renamed (its inode or file
// ID) and its size, so that replay can tell a file we placed from one that
// was there under that name before: a record counts only while the file at
// its path is still that file.
//
// The format: an 8-byte head ("PHJRNL" and a version), then records, each
//   u32 length | u32 CRC-32 of the length's 4 bytes and the payload | payload
//   payload: u8 kind | u32 n, path | u64 volume | u64 high | u64 low | u64 size | i64 modified | u32 n, body
// little-endian. Bytes whose checksum does not hold (a damaged sector) are
// passed over: the replay goes on at the next offset where a whole record
// lies. What follows the last whole record (one cut short by a crash) is cut
// off before the next append.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "confined_tree.h"
#include "file_identity.h"
#include "file_stream.h"

namespace plughost::keep {

inline constexpr const char* kJournalName = ".plughost-journal";
// The head of every journal: \r shows a copy made in text mode, the last byte is the version.
inline constexpr std::string_view kJournalHead{"PHJRNL\r\x01", 8};
inline constexpr uint32_t kLargestRecord = 16u << 20;  // bytes of payload

enum class RecordKind : uint8_t {
  Run = 1,      // a run began; body: what it was asked to do (command, settings)
  Placed = 2,   // a file about to take path; file: its identity and size; body: what the stage keeps of it
  Removed = 3,  // a file at path that a run wrote is gone
  Source = 4,   // path: a source's key; body: what the stage keeps of it (kind, plugin, size, time, failures)
  // A file that a manifest names and no record did (the journal was gone or
  // damaged), found at path; file: its facts then; body: as a Placed
  // record's. Its name is kept for it, but it is no proof that a run wrote
  // it: it is never removed or written over.
  Adopted = 5,
};

struct JournalRecord {
  RecordKind kind = RecordKind::Placed;
  std::string path;
  FileFacts file;
  std::string body;  // opaque here: the output stage's own serialisation
  bool operator==(const JournalRecord&) const = default;
};

// The bytes of one record as it lies in the file, and its reading back from
// a record's payload (false when the payload is not one).
std::string encodeRecord(const JournalRecord& record);
bool decodePayload(std::string_view payload, JournalRecord& record);

struct Replay {
  std::vector<JournalRecord> records;  // the whole ones, in order
  uint64_t validBytes = 0;             // up to the end of the last of them
  uint64_t tornBytes = 0;              // what follows it and was dropped
  uint64_t skippedBytes = 0;           // damaged bytes between whole records, passed over
};

// Every whole record of an open journal, read from its start. A file that is
// not a journal at all is an error (std::errc::illegal_byte_sequence); an
// empty one, or one with a torn head, replays as empty.
std::error_code replayJournal(std::FILE* file, Replay& replay);
// The journal at path in tree; a missing one is empty.
std::error_code replayJournal(const ConfinedTree& tree, std::string_view path, Replay& replay);

// A file a record names that is still the file it named: the record, and
// the file's facts now.
struct FileStillOurs {
  JournalRecord record;
  FileFacts now;
  // As the record has it; otherwise cut short by a crash (cutShortByCrash).
  bool whole() const { return now == record.file; }
};

// What a power cut or a damaged disk can leave of a file whose record is on
// the disk: the same file (identity), shorter than it was written (its last
// bytes, or all of them, never reached the disk), and not written since.
// A file someone edited or cut later has a later time: it is theirs.
bool cutShortByCrash(const FileFacts& recorded, const FileFacts& now);

// The Placed records (or of another kind, Adopted) whose file is still the
// one they name (same identity, size and time at that path, or cut short by
// a crash, with no Removed record after them): per path the last of those
// that matches the file there.
std::vector<FileStillOurs> filesStillOurs(const ConfinedTree& tree, const std::vector<JournalRecord>& records,
                                          RecordKind kind = RecordKind::Placed);

// When appended records are made durable: each record reaches the system
// (write) before append returns, which outlives the process; fdatasync follows
// after every `records` records or when `interval` has passed since the last,
// on a thread of the writer's own, so that no caller waits for the disk; and
// on sync() and close, which wait for it. records == 1: every record.
struct SyncPolicy {
  uint32_t records = 256;
  std::chrono::milliseconds interval{1000};
  bool never = false;  // no fdatasync at all (for measuring)
};

class JournalWriter {
 public:
  // Opens the journal at path in tree (made when missing), replays it into
  // replay and cuts a torn tail off, so that the next record follows a whole one.
  static std::unique_ptr<JournalWriter> open(const ConfinedTree& tree, std::string_view path, SyncPolicy policy,
                                             Replay& replay, std::error_code& ec);
  JournalWriter(FileStream file, SyncPolicy policy, uint64_t size);
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;
  ~JournalWriter();

  // Thread-safe; returns once the record has reached the system. Each
  // caller writes its own record, in one write at the file's end that the
  // system keeps whole however many threads append at once (FileStream::
  // appendWhole), so that no caller waits for another's write. An error (a
  // full disk, or a background fdatasync that failed) means the record may
  // not last, and its caller must not place its file. A write cut short
  // (the disk filled up in the middle of it) leaves a part of a record,
  // which cannot be cut off again once another thread's record may follow
  // it: the replay passes it over as damaged bytes.
  std::error_code append(const JournalRecord& record);
  // Everything appended made durable now; an error of a background sync is told here too.
  std::error_code sync();
  uint64_t size() const;
  // How many records this writer has written, and how many of them a
  // finished fdatasync has put on the disk.
  uint64_t written() const;
  uint64_t durable() const;
  // Called on the writer's own thread after each background fdatasync, with
  // how many records are now on the disk, while the workers append on.
  void whenDurable(std::function<void(uint64_t durable)> hook);

 private:
  bool syncDue() const;
  // A record that reached the system counted, and a background sync asked for when due.
  std::error_code counted(size_t bytes);
  void syncLoop();

  mutable std::mutex mutex_;
  FileStream file_;
  SyncPolicy policy_;
  uint64_t size_ = 0;
  uint64_t written_ = 0;
  uint64_t durable_ = 0;
  // The background sync: asked for by append, done by syncer_.
  uint32_t unsynced_ = 0;
  std::chrono::steady_clock::time_point lastSync_;
  std::condition_variable syncAsked_;
  bool syncWanted_ = false;
  bool stopping_ = false;
  std::error_code syncError_;  // the first failure, told once
  std::function<void(uint64_t)> onDurable_;
  std::thread syncer_;
};

}  // namespace plughost::keep
