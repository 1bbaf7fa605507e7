// The worker threads of a run: each runs the same job until it returns (the
// queue is drained or the run is stopped), while the thread that started them
// waits and does something every tick (the progress line, the manifest).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace plughost {

class WorkerPool {
 public:
  WorkerPool(unsigned count, const std::function<void()>& job) : running_(count) {
    for (unsigned i = 0; i < count; ++i)
      workers_.emplace_back([this, job] {
        job();
        std::lock_guard<std::mutex> lock(mutex_);
        if (--running_ == 0) allDone_.notify_all();
      });
  }
  ~WorkerPool() { join(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Calls tick every interval until every job has returned, then joins them.
  void wait(std::chrono::milliseconds interval, const std::function<void()>& tick) {
    for (std::unique_lock<std::mutex> lock(mutex_);
         !allDone_.wait_for(lock, interval, [&] { return running_ == 0; });) {
      lock.unlock();
      tick();
      lock.lock();
    }
    join();
  }

  void join() {
    for (auto& w : workers_)
      if (w.joinable()) w.join();
  }

 private:
  unsigned running_;
  std::mutex mutex_;
  std::condition_variable allDone_;
  std::vector<std::thread> workers_;
};

}  // namespace plughost
