/*
 * Runs one job on several threads and hands the first exception back to the thread that waits. The
 * workers share running_ and error_ under mutex_ and the atomic stop_; the last to finish wakes
 * wait(), which joins before it rethrows. forEachIndex builds on this with a shared counter.
 */
#include "worker_pool.h"

#include <algorithm>
#include <utility>

namespace plughost {

WorkerPool::WorkerPool(unsigned count, Job job) : job_(std::move(job)) {
  count = std::max(1u, count);
  running_ = count;
  try {
    for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { run(); });
  } catch (...) {
    // A thread the system would not start: the ones started are told to stop and joined.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Workers that never started will not count themselves out: with 8 asked for and 3 started,
      // 5 come off here. The destructor does not run after a throwing constructor, so the join
      // must happen here.
      running_ -= count - static_cast<unsigned>(workers_.size());
    }
    stop_ = true;
    join();
    throw;
  }
}

WorkerPool::~WorkerPool() {
  stop_ = true;
  join();
}

void WorkerPool::run() {
  try {
    job_(*this);
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error_) error_ = std::current_exception();
    stop_ = true;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (--running_ == 0) allDone_.notify_all();
}

void WorkerPool::wait(std::chrono::milliseconds interval, const std::function<void()>& tick) {
  // The lock is let go during tick, as a finishing worker needs it to count itself out.
  for (std::unique_lock<std::mutex> lock(mutex_); !allDone_.wait_for(lock, interval, [&] { return running_ == 0; });) {
    if (!tick) continue;
    lock.unlock();
    tick();
    lock.lock();
  }
  join();
  std::exception_ptr error;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    error = std::exchange(error_, nullptr);
  }
  if (error) std::rethrow_exception(error);
}

void WorkerPool::join() noexcept {
  for (std::thread& w : workers_)
    if (w.joinable()) w.join();
}

void forEachIndex(size_t count, unsigned jobs, const std::function<void(size_t)>& work, size_t grain,
                  const std::function<bool()>& stop) {
  // 200 indexes at grain 64 give at most 3 threads; 50 give one, and the work then runs on the
  // caller's own thread.
  const size_t threads = std::clamp<size_t>(jobs, 1, std::max<size_t>(1, count / std::max<size_t>(1, grain)));
  std::atomic<size_t> next{0};
  const auto stopped = [&] { return stop && stop(); };
  if (threads == 1) {
    for (size_t i = 0; i < count && !stopped(); ++i) work(i);
    return;
  }
  WorkerPool pool(static_cast<unsigned>(threads), [&](const WorkerPool& self) {
    for (size_t i; !self.stopping() && !stopped() && (i = next++) < count;) work(i);
  });
  pool.wait();
}

}  // namespace plughost
