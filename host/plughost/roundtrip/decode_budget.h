// The memory an import's worker threads may take at once to decode the PNGs
// they read back: one budget for all of them. A thread is admitted with the
// bytes a decode takes before it decodes and gives them back once it has the
// pixels; admissions are granted in the order they were asked for, each as
// soon as it fits beside those still held. A thread holds one admission at a
// time and never waits while it holds one, so a thread that waits always
// waits for one that is decoding: with nothing held, the first in line is
// admitted. A request larger than the whole budget could never fit and is
// refused at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace plughost::roundtrip {

// The budget of an import: the decodes of 512 MiB of pictures at once, so
// that a run at any -j stays well under a gigabyte for its pictures.
inline constexpr uint64_t kImportDecodeBudget = uint64_t{512} << 20;

class DecodeBudget {
 public:
  explicit DecodeBudget(uint64_t bytes) : total_(bytes) {}
  DecodeBudget(const DecodeBudget&) = delete;
  DecodeBudget& operator=(const DecodeBudget&) = delete;

  // Bytes held from the budget; given back when it goes.
  class Admission {
   public:
    Admission(Admission&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.budget_ = nullptr; }
    Admission& operator=(Admission&&) = delete;
    Admission(const Admission&) = delete;
    ~Admission() {
      if (budget_ != nullptr) budget_->giveBack(bytes_);
    }

   private:
    friend class DecodeBudget;
    Admission(DecodeBudget* budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {}
    DecodeBudget* budget_;
    uint64_t bytes_;
  };

  // Waits until bytes fit, then holds them; nothing, at once, when bytes are
  // more than the whole budget.
  std::optional<Admission> admit(uint64_t bytes);

  uint64_t total() const { return total_; }
  // What the admissions held now take.
  uint64_t held() const;
  // The requests waiting to be admitted.
  uint64_t waiting() const;

 private:
  void giveBack(uint64_t bytes);

  const uint64_t total_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t held_ = 0;
  uint64_t nextTicket_ = 0;  // the next request's place in line
  uint64_t serving_ = 0;     // the place of the request admitted next
};

}  // namespace plughost::roundtrip
