/*
 * Lends out open archive handles by slot under two kinds of lock: each entry's own mutex covers
 * the use and replacement of its handle, while the table mutex covers the open list and the use
 * clock. Opening and fetching hold only the entry's mutex and let it go before the table is
 * touched, so a plugin call on one archive does not hold up fetches from the others.
 */
#include "archive_handles.h"

#include <algorithm>

namespace plughost {

ArchiveHandles::ArchiveHandles(size_t sources) {
  entries_.resize(sources);
  for (auto& e : entries_) e = std::make_unique<Entry>();
}

ArchiveHandles::~ArchiveHandles() = default;

void ArchiveHandles::keep(uint32_t slot, OpenHandle handle) {
  {
    std::lock_guard<std::mutex> lock(entries_[slot]->mutex);
    entries_[slot]->handle = std::move(handle);
  }
  noteOpen(slot);
}

void ArchiveHandles::noteOpen(uint32_t slot) {
  std::lock_guard<std::mutex> table(tableMutex_);
  entries_[slot]->lastUse = ++clock_;
  if (std::find(open_.begin(), open_.end(), slot) == open_.end()) open_.push_back(slot);
  while (open_.size() > kOpenArchives) {
    // The one idle the longest; one in use by a worker is passed over (the
    // count is then exceeded until it is free).
    auto victim = open_.end();
    std::unique_lock<std::mutex> turn;
    for (auto it = open_.begin(); it != open_.end(); ++it) {
      // A later use than the best found so far cannot win: with last uses 5, 3 and 9 the victim
      // moves from the first to the second and stays there.
      if (*it == slot || (victim != open_.end() && entries_[*it]->lastUse >= entries_[*victim]->lastUse)) continue;
      // Only a try, because waiting here with the table locked would stall the other workers'
      // bookkeeping behind one plugin call.
      std::unique_lock<std::mutex> tried(entries_[*it]->mutex, std::try_to_lock);
      if (!tried.owns_lock()) continue;
      victim = it;
      // Taking over this lock frees the previous candidate and keeps the chosen handle from being
      // used until it is closed below.
      turn = std::move(tried);
    }
    if (victim == open_.end()) return;
    entries_[*victim]->handle.reset();
    open_.erase(victim);
  }
}

bool ArchiveHandles::reopen(Entry& entry, const LoadedPlugin& plugin, const std::filesystem::path& path,
                            FetchFailure& failure) {
  OfferResult reopened = openWith(plugin, path);
  if (!reopened.handle) {
    failure.call = "Open";
    failure.error = {
        reopened.refusals.empty() ? FailureCode::Unreadable : failureCodeOf(reopened.refusals.front().code),
        "the archive could not be opened again"};
    return false;
  }
  std::vector<MemberInfo> ignored;
  if (!listMembers(reopened.handle, ignored, failure.error)) {  // some archive plugins serve members only once listed
    failure.call = "GetFileList";
    return false;
  }
  entry.handle = std::move(reopened.handle);
  return true;
}

bool ArchiveHandles::fetch(uint32_t slot, const LoadedPlugin& plugin, const std::filesystem::path& path, int32_t index,
                           HostBlock& block, FetchFailure& failure) {
  Entry& entry = *entries_[slot];
  bool opened = false;
  {
    std::lock_guard<std::mutex> turn(entry.mutex);
    if (!entry.handle) {
      if (!reopen(entry, plugin, path, failure)) return false;
      opened = true;
    }
    if (!fetchMember(entry.handle, index, block, failure.error)) {
      failure.call = "GetFile";
      return false;
    }
  }
  // The entry's turn is over by now: noteOpen takes the table first and then tries entries, so
  // holding both here would nest the locks the other way round.
  if (opened) {
    noteOpen(slot);
  } else {
    std::lock_guard<std::mutex> table(tableMutex_);
    entry.lastUse = ++clock_;
  }
  return true;
}

void ArchiveHandles::release(uint32_t slot) {
  {
    std::lock_guard<std::mutex> turn(entries_[slot]->mutex);
    entries_[slot]->handle.reset();
  }
  std::lock_guard<std::mutex> table(tableMutex_);
  open_.erase(std::remove(open_.begin(), open_.end(), slot), open_.end());
}

}  // namespace plughost
