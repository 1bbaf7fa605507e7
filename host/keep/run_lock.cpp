/*
 * Lets one run at a time hold a lock file and tells the others who holds it. take opens the file
 * and tries the lock without waiting; the lock alone decides, and the text inside only describes
 * the holder. The winner writes its process id and start time there, and a run that finds the lock
 * busy reads them back.
 */
#include "run_lock.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string_view>

namespace plughost::keep {

namespace {

// "pid N\nstarted S\n"; fields that do not read stay 0.
LockHolder readHolder(std::FILE* file) {
  LockHolder holder;
  char text[128];
  std::rewind(file);
  const size_t got = std::fread(text, 1, sizeof text, file);
  const std::string_view all(text, got);
  const auto field = [&all](std::string_view name, auto& value) {
    const size_t at = all.find(name);
    if (at == std::string_view::npos) return;
    const char* begin = all.data() + at + name.size();
    // Stops at the first non-digit, so "pid 4120\n" gives 4120, and leaves value untouched when no
    // number follows the name.
    std::from_chars(begin, all.data() + all.size(), value);
  };
  field("pid ", holder.pid);
  field("started ", holder.started);
  return holder;
}

std::error_code writeHolder(FileStream& file, const LockHolder& holder) {
  if (const std::error_code ec = file.truncate(0)) return ec;
  const std::string text = "pid " + std::to_string(holder.pid) + "\nstarted " + std::to_string(holder.started) + "\n";
  errno = 0;
  // Flushed now, since another process reads this text while the lock is still held.
  if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() || std::fflush(file.get()) != 0)
    return {errno != 0 ? errno : EIO, std::generic_category()};
  return {};
}

}  // namespace

std::string LockHolder::startedText() const {
  using namespace std::chrono;
  const sys_seconds at{seconds(started)};
  // Rounded down to midnight, so the rest is the time of day: 90061 seconds is day 1 plus 3661,
  // printed as 1970-01-02 01:01:01 UTC.
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{at - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d UTC", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

LockAnswer RunLock::take(const ConfinedTree& tree, std::string_view path, std::optional<RunLock>& lock,
                         LockHolder& holder, std::error_code& ec) {
  FileStream file = tree.openUpdate(path, ec);
  if (!file) return LockAnswer::Failed;
  const LockAnswer answer = lockWithoutWaiting(file.get(), ec);
  // The other run may have locked the file but not written it yet, so the fields can come back as
  // 0.
  if (answer == LockAnswer::Busy) holder = readHolder(file.get());
  if (answer != LockAnswer::Taken) return answer;
  holder.pid = currentProcessId();
  holder.started =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  if ((ec = writeHolder(file, holder))) return LockAnswer::Failed;
  lock.emplace(RunLock(std::move(file), holder));
  return LockAnswer::Taken;
}

}  // namespace plughost::keep
