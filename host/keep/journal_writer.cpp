#include <cerrno>

#include "journal.h"

namespace plughost::keep {

namespace {

std::error_code streamError() { return {errno != 0 ? errno : EIO, std::generic_category()}; }

// The journal made whole for appending: a new or headless file gets the
// head, a torn tail is cut off.
std::error_code makeWhole(FileStream& file, const Replay& replay) {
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

std::optional<JournalWriter> JournalWriter::open(const ConfinedTree& tree, std::string_view path, SyncPolicy policy,
                                                 Replay& replay, std::error_code& ec) {
  FileStream file = tree.openUpdate(path, ec);
  if (!file) return std::nullopt;
  if ((ec = replayJournal(file.get(), replay))) return std::nullopt;
  if ((ec = makeWhole(file, replay))) return std::nullopt;
  const uint64_t size = replay.validBytes == 0 ? kJournalHead.size() : replay.validBytes;
  return JournalWriter(std::move(file), policy, size);
}

JournalWriter::JournalWriter(FileStream file, SyncPolicy policy, uint64_t size)
    : file_(std::move(file)), policy_(policy), size_(size), lastSync_(std::chrono::steady_clock::now()) {}

JournalWriter::JournalWriter(JournalWriter&& other) noexcept
    : file_(std::move(other.file_)),
      policy_(other.policy_),
      size_(other.size_),
      unsynced_(other.unsynced_),
      lastSync_(other.lastSync_) {}

JournalWriter::~JournalWriter() {
  if (file_ && unsynced_ != 0 && !policy_.never) file_.syncData();
}

bool JournalWriter::syncDue() const {
  if (policy_.never) return false;
  return unsynced_ >= policy_.records || std::chrono::steady_clock::now() - lastSync_ >= policy_.interval;
}

std::error_code JournalWriter::append(const JournalRecord& record) {
  const std::string bytes = encodeRecord(record);
  Waiter self;
  std::unique_lock<std::mutex> lock(mutex_);
  queue_ += bytes;
  waiting_.push_back(&self);
  // Whoever finds no write under way writes the queue, its own record and
  // those queued meanwhile; the others wait for that write to take theirs.
  while (!self.done) {
    if (!writing_)
      writeQueued(lock);
    else
      written_.wait(lock);
  }
  if (self.error || !syncDue()) return self.error;
  unsynced_ = 0;
  lastSync_ = std::chrono::steady_clock::now();
  lock.unlock();
  // Outside the lock: the other threads append on while the disk catches up.
  return file_.syncData();
}

void JournalWriter::writeQueued(std::unique_lock<std::mutex>& lock) {
  const std::string bytes = std::move(queue_);
  const std::vector<Waiter*> waiters = std::move(waiting_);
  queue_.clear();
  waiting_.clear();
  writing_ = true;
  lock.unlock();
  errno = 0;
  // fflush hands the records to the system at once: a killed process loses none.
  std::error_code ec;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size() || std::fflush(file_.get()) != 0) {
    ec = streamError();
    std::clearerr(file_.get());
    file_.truncate(size_);  // a part of a record must not stay for the next to follow
  }
  lock.lock();
  writing_ = false;
  if (!ec) {
    size_ += bytes.size();
    unsynced_ += static_cast<uint32_t>(waiters.size());
  }
  for (Waiter* w : waiters) {
    w->done = true;
    w->error = ec;
  }
  written_.notify_all();
}

std::error_code JournalWriter::sync() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (unsynced_ == 0 || policy_.never) return {};
  unsynced_ = 0;
  lastSync_ = std::chrono::steady_clock::now();
  return file_.syncData();
}

uint64_t JournalWriter::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return size_;
}

}  // namespace plughost::keep
