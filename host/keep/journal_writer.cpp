/*
 * Prepares a journal for appending and counts what many threads write to it, while a background
 * thread makes the records durable. open replays the file, mends its head or tail and hands it to
 * a writer. append writes without a lock, then counts under mutex_ and wakes syncLoop when a sync
 * is due. A background failure waits in syncError_ until the next append or sync returns it.
 */
#include <algorithm>
#include <cerrno>

#include "journal.h"

namespace plughost::keep {

namespace {

std::error_code streamError() { return {errno != 0 ? errno : EIO, std::generic_category()}; }

// The journal made whole for appending: a new or headless file gets the
// head, a torn tail is cut off.
std::error_code makeWhole(FileStream& file, const Replay& replay) {
  // Zero also covers a head cut short, say after 3 bytes; replayJournal has already refused a file
  // that starts otherwise, so emptying this one loses no record.
  if (replay.validBytes == 0) {
    if (const std::error_code ec = file.truncate(0)) return ec;
    errno = 0;
    if (std::fwrite(kJournalHead.data(), 1, kJournalHead.size(), file.get()) != kJournalHead.size() ||
        std::fflush(file.get()) != 0)
      return streamError();
    return {};
  }
  if (replay.tornBytes != 0) return file.truncate(replay.validBytes);
  return {};
}

}  // namespace

std::unique_ptr<JournalWriter> JournalWriter::open(const ConfinedTree& tree, std::string_view path, SyncPolicy policy,
                                                   Replay& replay, std::error_code& ec) {
  FileStream file = tree.openUpdate(path, ec);
  if (!file) return nullptr;
  if ((ec = replayJournal(file.get(), replay))) return nullptr;
  if ((ec = makeWhole(file, replay))) return nullptr;
  const uint64_t size = replay.validBytes == 0 ? kJournalHead.size() : replay.validBytes;
  return std::make_unique<JournalWriter>(std::move(file), policy, size);
}

JournalWriter::JournalWriter(FileStream file, SyncPolicy policy, uint64_t size)
    : file_(std::move(file)), policy_(policy), size_(size), lastSync_(std::chrono::steady_clock::now()) {
  if (!policy_.never) syncer_ = std::thread([this] { syncLoop(); });
}

JournalWriter::~JournalWriter() {
  if (syncer_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    syncAsked_.notify_one();
    syncer_.join();
  }
  if (file_ && unsynced_ != 0 && !policy_.never) file_.syncData();
}

bool JournalWriter::syncDue() const {
  if (policy_.never) return false;
  // Looked at only when a record is counted, not by a timer: at 1000 ms, a record 1.2 s after the
  // last request asks at once, one after 0.2 s may wait.
  return unsynced_ >= policy_.records || std::chrono::steady_clock::now() - lastSync_ >= policy_.interval;
}

std::error_code JournalWriter::append(const JournalRecord& record) {
  const std::string bytes = encodeRecord(record);
  // No lock held while writing: the system appends each record whole.
  if (const std::error_code ec = file_.appendWhole(bytes)) return ec;
  return counted(bytes.size());
}

std::error_code JournalWriter::counted(size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_ += bytes;
  ++written_;
  ++unsynced_;
  // The record is already written and counted; its caller is told of an earlier sync's failure,
  // and the exchange clears it so that one caller hears of it.
  if (syncError_) return std::exchange(syncError_, {});
  if (syncDue()) {
    unsynced_ = 0;
    lastSync_ = std::chrono::steady_clock::now();
    syncWanted_ = true;
    syncAsked_.notify_one();
  }
  return {};
}

// fdatasync on ext4 also writes out the data of every file written before
// it, so it can take long: it runs here, while the workers write on.
void JournalWriter::syncLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    syncAsked_.wait(lock, [this] { return syncWanted_ || stopping_; });
    if (!syncWanted_) return;
    syncWanted_ = false;
    // Records are counted after their write, so the sync below covers all of these; those arriving
    // while it runs may be missed.
    const uint64_t upTo = written_;
    lock.unlock();
    const std::error_code ec = file_.syncData();
    lock.lock();
    if (ec && !syncError_) syncError_ = ec;
    if (ec) continue;
    // A sync() on another thread may have finished first with a later count: an upTo of 256 must
    // not lower 300.
    durable_ = std::max(durable_, upTo);
    if (onDurable_) {
      // Copied and called without mutex_, so the hook can call written() or durable() without
      // deadlock.
      const std::function<void(uint64_t)> hook = onDurable_;
      lock.unlock();
      hook(upTo);
      lock.lock();
    }
  }
}

void JournalWriter::whenDurable(std::function<void(uint64_t durable)> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  onDurable_ = std::move(hook);
}

std::error_code JournalWriter::sync() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Returned even if the sync below succeeds, ahead of that sync's own error.
  std::error_code ec = std::exchange(syncError_, {});
  if (policy_.never) return ec;
  // Even with nothing unsynced: a background sync may still be under way.
  unsynced_ = 0;
  lastSync_ = std::chrono::steady_clock::now();
  const uint64_t upTo = written_;
  lock.unlock();
  const std::error_code now = file_.syncData();
  if (!now) {
    lock.lock();
    durable_ = std::max(durable_, upTo);
  }
  return ec ? ec : now;
}

uint64_t JournalWriter::written() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}

uint64_t JournalWriter::durable() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return durable_;
}

uint64_t JournalWriter::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return size_;
}

}  // namespace plughost::keep
