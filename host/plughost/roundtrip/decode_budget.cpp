/*
 * Hands out memory by ticket: admit draws a number and sleeps until its turn has come and its
 * bytes fit, and giveBack wakes the sleepers to look again.
 */
#include "decode_budget.h"

namespace plughost::roundtrip {

std::optional<DecodeBudget::Admission> DecodeBudget::admit(uint64_t bytes) {
  // Refused before a ticket is drawn, as one never served would block the line.
  if (bytes > total_) return std::nullopt;
  std::unique_lock lock(mutex_);
  const uint64_t ticket = nextTicket_++;
  changed_.wait(lock, [&] { return serving_ == ticket && held_ + bytes <= total_; });
  held_ += bytes;
  ++serving_;
  // The next in line may fit beside this one already.
  changed_.notify_all();
  return Admission(this, bytes);
}

uint64_t DecodeBudget::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

uint64_t DecodeBudget::waiting() const {
  std::lock_guard lock(mutex_);
  return nextTicket_ - serving_;
}

void DecodeBudget::giveBack(uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    held_ -= bytes;
  }
  changed_.notify_all();
}

}  // namespace plughost::roundtrip
